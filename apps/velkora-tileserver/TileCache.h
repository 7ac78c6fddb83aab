// Rendered tiles kept in memory, the least recently used dropped first.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "TileKey.h"

namespace TileServer {

// A tile's PNG bytes, shared with responses still being sent.
using TTileData = std::shared_ptr<const std::string>;

// At most Capacity() tiles; 0 keeps none. Thread-safe.
class TTileCache {
public:
    explicit TTileCache(std::size_t capacity) : capacity_(capacity) {}

    // The tile, now the most recently used, or nullptr.
    TTileData Find(const TTileKey& key);
    // Adds or replaces the tile as the most recently used, dropping the least
    // recently used ones beyond the capacity.
    void Insert(const TTileKey& key, TTileData data);

    std::size_t Size() const;
    std::size_t Capacity() const { return capacity_; }

private:
    using TEntry = std::pair<TTileKey, TTileData>;

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::list<TEntry> order_;  // most recently used first
    std::unordered_map<TTileKey, std::list<TEntry>::iterator, TTileKeyHash> index_;
};

}  // namespace TileServer
