// A small set of enumeration values (font styles, shift states), kept as bits.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace Platform {

// E is an enumeration whose values are 0..31.
template <class E>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    // Repeated values are harmless, since each one only sets its own bit: values 0, 2 and 2 give
    // bits 5.
    constexpr TEnumSet(std::initializer_list<E> values) {
        for (E v : values) Include(v);
    }

    constexpr bool Contains(E v) const { return (bits_ & Bit(v)) != 0; }
    constexpr TEnumSet& Include(E v) {
        bits_ |= Bit(v);
        return *this;
    }
    // Clearing a bit that is not set changes nothing. Like Include, it returns the set itself so
    // that calls can be chained.
    constexpr TEnumSet& Exclude(E v) {
        bits_ &= ~Bit(v);
        return *this;
    }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr std::uint32_t Bits() const { return bits_; }

    // Union, difference and intersection in that order. The operands are copies, so neither
    // original set changes.
    friend constexpr TEnumSet operator+(TEnumSet a, TEnumSet b) { return FromBits(a.bits_ | b.bits_); }
    friend constexpr TEnumSet operator-(TEnumSet a, TEnumSet b) { return FromBits(a.bits_ & ~b.bits_); }
    friend constexpr TEnumSet operator*(TEnumSet a, TEnumSet b) { return FromBits(a.bits_ & b.bits_); }
    friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

private:
    // The shifted one is unsigned, so value 31 gives 0x80000000 without reaching a sign bit.
    static constexpr std::uint32_t Bit(E v) { return std::uint32_t(1) << static_cast<unsigned>(v); }
    static constexpr TEnumSet FromBits(std::uint32_t bits) {
        TEnumSet s;
        s.bits_ = bits;
        return s;
    }
    std::uint32_t bits_ = 0;
};

}  // namespace Platform
