// The resource table: a process-wide map from folded name to bytes.
#include <platform/graphics/Resources.h>

#include <map>
#include <memory>
#include <mutex>

#include <platform/core/Exceptions.h>
#include <platform/core/Text.h>

namespace Platform {
namespace {

// Registration and lookup fold the name the same way and then use one mutex-guarded map, so
// "Logo.PNG" and "logo.png" reach the same entry.
struct TResourceTable {
    std::mutex mutex;
    // Values are never replaced or erased, so views of them stay valid.
    std::map<std::string, std::unique_ptr<const std::string>, std::less<>> entries;
};

TResourceTable& Table() {
    // Built on first use, so a registration running during static initialisation finds the table
    // ready.
    static TResourceTable table;
    return table;
}

std::string Fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return folded;
}

}  // namespace

void RegisterResource(std::string_view name, std::string_view bytes) {
    TResourceTable& table = Table();
    // Copied before locking, so a large resource does not hold up other threads.
    auto value = std::make_unique<const std::string>(bytes);
    std::lock_guard<std::mutex> lock(table.mutex);
    // On a duplicate, emplace leaves the existing entry alone and returns false in second.
    if (!table.entries.emplace(Fold(name), std::move(value)).second) {
        throw EGraphicsError(Format("resource '%s' is already registered", name));
    }
}

std::string_view FindResource(std::string_view name) {
    TResourceTable& table = Table();
    const std::string key = Fold(name);
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto it = table.entries.find(key);
    if (it == table.entries.end()) throw EResNotFound(Format("resource '%s' not found", name));
    // The view outlives the lock: it points into the heap string, which later insertions do not
    // move.
    return *it->second;
}

}  // namespace Platform
