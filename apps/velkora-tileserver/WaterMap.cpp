// Reading the water extract: the directory at load time, cells per tile.
#include "WaterMap.h"

#include <algorithm>
#include <cstring>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>

namespace TileServer {
namespace {

// Turns the bytes of a water extract into layers, and a layer's cells into shapes when a tile
// needs them. ParseWaterMap reads each layer's directory of cells up front and copies its shape
// bytes undecoded into Data. A caller then picks a layer with ForZoom, a cell with Find and its
// shapes with Decode. Both passes read through a bounds-checked cursor that throws on short input;
// it borrows the bytes and the name used in errors, so both must outlive it.
class TReader {
public:
    TReader(const std::string& bytes, std::size_t at, std::size_t end, const std::string& what)
        : p_(bytes.data() + at), end_(bytes.data() + end), what_(what) {}

    template <class T>
    T Fixed() {
        // Checked once for the whole value; the bytes are then joined lowest first, so the result
        // does not depend on the machine's byte order.
        Need(sizeof(T));
        T v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) v |= T(T(std::uint8_t(p_[i])) << (8 * i));
        p_ += sizeof(T);
        return v;
    }
    std::uint64_t Varint() {
        std::uint64_t v = 0;
        // Seven bits a byte, lowest group first, the high bit marking that more follow: 0xAC 0x02
        // gives 44 + (2 << 7) = 300. Ten bytes is the limit for 64 bits.
        for (int shift = 0; shift < 64; shift += 7) {
            Need(1);
            const auto b = std::uint8_t(*p_++);
            v |= std::uint64_t(b & 0x7F) << shift;
            if (b < 0x80) return v;
        }
        Fail("overlong number");
    }
    std::int64_t Zigzag() {
        const std::uint64_t v = Varint();
        // Undoes the sign folding that keeps small negative numbers short: 0, 1, 2, 3 become 0,
        // -1, 1, -2.
        return std::int64_t(v >> 1) ^ -std::int64_t(v & 1);
    }
    void Skip(std::size_t n) {
        Need(n);
        p_ += n;
    }
    std::size_t Left() const { return std::size_t(end_ - p_); }
    [[noreturn]] void Fail(const char* why) const {
        throw Platform::EConvertError("cannot read the water extract " + what_ + ": " + why);
    }

private:
    void Need(std::size_t n) const {
        // Compares with what is left instead of moving the pointer first, so a huge n cannot
        // overflow it.
        if (std::size_t(end_ - p_) < n) Fail("it ends early");
    }
    const char* p_;
    const char* end_;
    const std::string& what_;
};

constexpr char kMagic[] = "VKWATER1";
// Index 4, offset 4, flags 1, rings 2, rivers 2: must match the fields ParseWaterMap reads for a
// cell.
constexpr std::size_t kCellBytes = 13;

void ReadPoints(TReader& in, std::int64_t x0, std::int64_t y0, std::vector<TWaterPoint>& out) {
    const std::uint64_t n = in.Varint();
    // Each point takes two bytes at least; a count past that is a bad file.
    if (n > in.Left() / 2) in.Fail("a line has more points than bytes");
    out.resize(std::size_t(n));
    // Points are stored as steps from the one before, the first as a step from the cell's corner
    // (x0, y0).
    std::int64_t x = x0, y = y0;
    for (TWaterPoint& p : out) {
        x += in.Zigzag();
        y += in.Zigzag();
        p = {x, y};
    }
}

}  // namespace

const TWaterCell* TWaterLayer::Find(std::uint32_t index) const {
    // The binary search relies on the strictly ascending order that ParseWaterMap enforces.
    const auto it = std::lower_bound(Cells.begin(), Cells.end(), index,
                                     [](const TWaterCell& c, std::uint32_t i) { return c.Index < i; });
    return it != Cells.end() && it->Index == index ? &*it : nullptr;
}

void TWaterLayer::Decode(const TWaterCell& cell, TCellShapes& out) const {
    static const std::string kWhat = "cell";
    const std::uint32_t columns = std::uint32_t(1) << CellZoom;
    // With CellZoom 3 and UnitBits 20, index 19 is column 3, row 2; a side is 2^17 units, so the
    // corner is (393216, 262144).
    const std::int64_t x0 = std::int64_t(cell.Index % columns) * CellSide();
    const std::int64_t y0 = std::int64_t(cell.Index / columns) * CellSide();
    // The directory holds no byte length for a cell, so reading is bounded by the end of the
    // layer's data.
    TReader in(Data, cell.Offset, Data.size(), kWhat);
    // Old elements may survive the resize, but their contents are replaced below, so `out` can be
    // reused from cell to cell.
    out.Rings.resize(cell.Rings);
    for (auto& ring : out.Rings) ReadPoints(in, x0, y0, ring);
    out.Rivers.resize(cell.Rivers);
    for (auto& river : out.Rivers) {
        river.Class = in.Fixed<std::uint8_t>();
        ReadPoints(in, x0, y0, river.Points);
    }
}

const TWaterLayer* TWaterMap::ForZoom(int zoom) const {
    for (const TWaterLayer& layer : Layers) {
        // Both ends are inclusive; where ranges overlap, the earlier layer in the extract wins.
        if (zoom >= layer.MinZoom && zoom <= layer.MaxZoom) return &layer;
    }
    return nullptr;
}

TWaterMap ParseWaterMap(std::string bytes, const std::string& what) {
    TReader in(bytes, 0, bytes.size(), what);
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 8) != 0) in.Fail("no water extract header");
    in.Skip(8);
    TWaterMap map;
    const std::uint32_t layers = in.Fixed<std::uint32_t>();
    // Tracks the reader's position, 8 header bytes and the 4 of the layer count so far, because
    // substr below needs an offset.
    std::size_t at = 12;
    for (std::uint32_t l = 0; l < layers; ++l) {
        TWaterLayer& layer = map.Layers.emplace_back();
        layer.MinZoom = in.Fixed<std::uint8_t>();
        layer.MaxZoom = in.Fixed<std::uint8_t>();
        layer.CellZoom = in.Fixed<std::uint8_t>();
        layer.UnitBits = in.Fixed<std::uint8_t>();
        // These limits keep the shifts within 32 bits (at most 2^24 cells) and a cell's side at
        // 256 units or more.
        if (layer.CellZoom > 12 || layer.UnitBits > 30 || layer.UnitBits < layer.CellZoom + 8)
            in.Fail("a layer's grid is out of range");
        const std::uint32_t count = in.Fixed<std::uint32_t>();
        const std::uint32_t size = in.Fixed<std::uint32_t>();
        at += 12;
        // Summed in 64 bits so it cannot wrap, and tested before the resize so a false count
        // cannot demand a huge allocation.
        if (std::uint64_t(count) * kCellBytes + size > in.Left()) in.Fail("it ends early");
        layer.Cells.resize(count);
        const std::uint32_t cellsInGrid = std::uint32_t(1) << (2 * layer.CellZoom);
        for (TWaterCell& c : layer.Cells) {
            c.Index = in.Fixed<std::uint32_t>();
            c.Offset = in.Fixed<std::uint32_t>();
            c.OutsideIsLand = (in.Fixed<std::uint8_t>() & 1) != 0;
            c.Rings = in.Fixed<std::uint16_t>();
            c.Rivers = in.Fixed<std::uint16_t>();
            if (c.Index >= cellsInGrid || c.Offset > size) in.Fail("a cell lies outside its layer");
            // The first cell has no predecessor to compare with; a repeated index fails as well.
            if (&c != layer.Cells.data() && (&c)[-1].Index >= c.Index) in.Fail("cells out of order");
        }
        at += std::size_t(count) * kCellBytes;
        layer.Data = bytes.substr(at, size);
        in.Skip(size);
        at += size;
    }
    return map;
}

TWaterMap LoadWaterMap(const std::string& path) {
    return ParseWaterMap(Platform::ReadFileBytes(path), "'" + path + "'");
}

}  // namespace TileServer
