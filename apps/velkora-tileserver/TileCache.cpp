// The tile cache's least-recently-used order.
#include "TileCache.h"

namespace TileServer {

TTileData TTileCache::Find(const TTileKey& key) {
    std::lock_guard lock(mutex_);
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    // Splicing relinks the node without copying it, so the iterator held in index_ stays valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
}

void TTileCache::Insert(const TTileKey& key, TTileData data) {
    // Needs no lock, as capacity_ is const.
    if (capacity_ == 0) return;
    std::lock_guard lock(mutex_);
    if (const auto it = index_.find(key); it != index_.end()) {
        it->second->second = std::move(data);
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    // With capacity 2 and order B, A, inserting C gives C, B, A, and the loop below drops A.
    order_.emplace_front(key, std::move(data));
    index_.emplace(key, order_.begin());
    while (order_.size() > capacity_) {
        // Erased before pop_back, which destroys the node the key is read from.
        index_.erase(order_.back().first);
        order_.pop_back();
    }
}

std::size_t TTileCache::Size() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

}  // namespace TileServer
