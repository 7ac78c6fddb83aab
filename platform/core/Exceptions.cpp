// Shared helpers of the exception kinds.
#include <platform/core/Exceptions.h>

#include <cstring>

#include <platform/core/List.h>
#include <platform/core/Text.h>

namespace Platform {

std::string SystemErrorText(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r returns its text, which may or may not be buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    return text;
}

void RaiseListIndexError(int index, int count) {
    throw EListError(Format("list index out of bounds (%d); the list holds %d items", index, count));
}

}  // namespace Platform
