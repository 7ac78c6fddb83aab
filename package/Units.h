// Unit start-up and shut-down: one counter per unit, so a unit reached
// twice starts once.
#pragma once

#include <cstdint>

namespace Velkora {

// A unit's initialisation counter: 0 at load; initialization counts down and
// runs the unit's start-up body only when the counter was 0 before;
// Finalization counts back up (no unit has a shut-down body). Used by the
// package entries, which a host calls on one thread.
class TUnitCounter {
public:
    using TBody = void (*)();
    explicit TUnitCounter(TBody body) : body_(body) {}

    void initialization() {
        if (counter_-- == 0 && body_ != nullptr) body_();
    }
    void Finalization() { ++counter_; }
    std::int32_t Counter() const { return counter_; }

private:
    TBody body_;
    std::int32_t counter_ = 0;
};

TUnitCounter& TileosmUnit();
TUnitCounter& VelkmapUnit();
TUnitCounter& UDESCrypUnit();

}  // namespace Velkora
