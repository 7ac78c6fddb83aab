// TTileMemory: the bounded least-recently-used table of decoded tiles.
#include <tilepipe/TileMemory.h>

#include <cstring>
#include <iterator>

#include <platform/graphics/PngImage.h>

namespace Tilepipe {

// Copies a decoded image into a shared pixel block and keeps such blocks in a list ordered by use,
// with a hash index from name to list position. Put and Get move the entry they touch to the
// front; eviction takes from the back. Public methods take lock_ and the private helpers count on
// it being held, as the mutex is not recursive. List and index must change together, or an index
// iterator would dangle.
TTilePixels TilePixelsOf(const Platform::TPngImage& image) {
    const int side = image.Width();
    if (side <= 0 || image.Height() != side) return nullptr;
    auto pixels = std::make_shared<std::vector<Platform::TPixel>>(std::size_t(side) * std::size_t(side));
    for (int row = 0; row < side; ++row) {
        std::memcpy(pixels->data() + std::size_t(row) * std::size_t(side), image.ScanLine(row),
                    std::size_t(side) * sizeof(Platform::TPixel));
    }
    return pixels;
}

int TTileMemory::TileSide() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return side_;
}

void TTileMemory::SetTileSide(int side) {
    const std::lock_guard<std::mutex> guard(lock_);
    if (side == side_) return;
    side_ = side;
    // Bytes and eviction multiply the entry count by one tile size, so cells of the old side
    // cannot stay.
    order_.clear();
    index_.clear();
}

std::size_t TTileMemory::MaxBytes() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return maxBytes_;
}

void TTileMemory::SetMaxBytes(std::size_t maxBytes) {
    const std::lock_guard<std::mutex> guard(lock_);
    maxBytes_ = maxBytes;
    EvictOverBound();
}

std::size_t TTileMemory::Bytes() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return order_.size() * TileBytes();
}

std::size_t TTileMemory::Count() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return order_.size();
}

void TTileMemory::Put(const std::string& name, TTilePixels pixels, std::time_t usableUntil) {
    if (!pixels) return;
    const bool usable = usableUntil > std::time(nullptr);
    const std::lock_guard<std::mutex> guard(lock_);
    // Compared under the lock, since SetTileSide may run on another thread; a mismatch leaves an
    // existing entry alone.
    if (pixels->size() != std::size_t(side_) * std::size_t(side_)) return;
    const auto found = index_.find(name);
    if (!usable || maxBytes_ < TileBytes()) {
        if (found != index_.end()) Erase(found->second);
        return;
    }
    if (found != index_.end()) {
        found->second->Pixels = std::move(pixels);
        found->second->UsableUntil = usableUntil;
        // Splicing relinks the node without invalidating its iterator, so the index needs no
        // update. The replacement has the same size, so nothing is evicted.
        order_.splice(order_.begin(), order_, found->second);
        return;
    }
    order_.push_front({name, std::move(pixels), usableUntil});
    index_.emplace(name, order_.begin());
    EvictOverBound();
}

TTilePixels TTileMemory::Get(const std::string& name) {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found = index_.find(name);
    if (found == index_.end()) return nullptr;
    if (found->second->UsableUntil <= std::time(nullptr)) {
        Erase(found->second);
        return nullptr;
    }
    order_.splice(order_.begin(), order_, found->second);
    return found->second->Pixels;
}

void TTileMemory::Drop(const std::string& name) {
    const std::lock_guard<std::mutex> guard(lock_);
    if (const auto found = index_.find(name); found != index_.end()) Erase(found->second);
}

void TTileMemory::Erase(std::list<TEntry>::iterator entry) {
    // Index first: the key is read from the entry, which the list's erase destroys.
    index_.erase(entry->Name);
    order_.erase(entry);
}

void TTileMemory::Clear() {
    const std::lock_guard<std::mutex> guard(lock_);
    index_.clear();
    order_.clear();
}

// At side 256 a tile takes 262144 bytes: with a bound of 600000, three tiles (786432) shrink to
// two (524288).
void TTileMemory::EvictOverBound() {
    while (!order_.empty() && order_.size() * TileBytes() > maxBytes_) Erase(std::prev(order_.end()));
}

}  // namespace Tilepipe
