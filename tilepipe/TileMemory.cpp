// TTileMemory: the bounded least-recently-used table of decoded tiles.
#include <tilepipe/TileMemory.h>

#include <cstring>

#include <platform/graphics/PngImage.h>

namespace Tilepipe {

TTilePixels TilePixelsOf(const Platform::TPngImage& image) {
    if (image.Width() != kTileSide || image.Height() != kTileSide) return nullptr;
    auto pixels = std::make_shared<std::vector<Platform::TPixel>>(std::size_t{kTileSide} * kTileSide);
    for (int row = 0; row < kTileSide; ++row) {
        std::memcpy(pixels->data() + std::size_t(row) * kTileSide, image.ScanLine(row),
                    kTileSide * sizeof(Platform::TPixel));
    }
    return pixels;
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
    return order_.size() * kTileBytes;
}

std::size_t TTileMemory::Count() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return order_.size();
}

void TTileMemory::Put(const std::string& name, TTilePixels pixels) {
    if (!pixels || pixels->size() != std::size_t{kTileSide} * kTileSide) return;
    const std::lock_guard<std::mutex> guard(lock_);
    if (maxBytes_ < kTileBytes) return;
    if (const auto found = index_.find(name); found != index_.end()) {
        found->second->second = std::move(pixels);
        order_.splice(order_.begin(), order_, found->second);
        return;
    }
    order_.emplace_front(name, std::move(pixels));
    index_.emplace(name, order_.begin());
    EvictOverBound();
}

TTilePixels TTileMemory::Get(const std::string& name) {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found = index_.find(name);
    if (found == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, found->second);
    return found->second->second;
}

void TTileMemory::Clear() {
    const std::lock_guard<std::mutex> guard(lock_);
    index_.clear();
    order_.clear();
}

void TTileMemory::EvictOverBound() {
    while (!order_.empty() && order_.size() * kTileBytes > maxBytes_) {
        index_.erase(order_.back().first);
        order_.pop_back();
    }
}

}  // namespace Tilepipe
