// TList: an ordered list of items (pointers, as the components keep them).
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <platform/core/Exceptions.h>

namespace Platform {

[[noreturn]] void RaiseListIndexError(int index, int count);

// Indices run 0..Count-1; any other index raises EListError naming it. The
// list owns nothing: removing an entry never frees what it points to.
template <class T>
class TList {
public:
    int Count() const { return static_cast<int>(items_.size()); }

    int Add(T item) {
        items_.push_back(item);
        return Count() - 1;
    }
    // Index may equal Count (append).
    void Insert(int index, T item) {
        if (index < 0 || index > Count()) RaiseListIndexError(index, Count());
        // push and rotate rather than insert: GCC 12 warns falsely on
        // vector::insert at -O2 (-Wstringop-overflow).
        items_.push_back(item);
        std::rotate(items_.begin() + index, items_.end() - 1, items_.end());
    }
    void Delete(int index) {
        Check(index);
        items_.erase(items_.begin() + index);
    }
    // Removes the first entry equal to item; returns its former index or -1.
    int Remove(T item) {
        const int i = IndexOf(item);
        if (i >= 0) items_.erase(items_.begin() + i);
        return i;
    }
    int IndexOf(T item) const {
        auto it = std::find(items_.begin(), items_.end(), item);
        return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
    }
    T Items(int index) const {
        Check(index);
        return items_[static_cast<std::size_t>(index)];
    }
    void SetItems(int index, T item) {
        Check(index);
        items_[static_cast<std::size_t>(index)] = item;
    }
    T operator[](int index) const { return Items(index); }
    void Clear() { items_.clear(); }

private:
    void Check(int index) const {
        if (index < 0 || index >= Count()) RaiseListIndexError(index, Count());
    }
    std::vector<T> items_;
};

}  // namespace Platform
