// Storing a downloaded body chunk by chunk into a file that lands only after
// a clean end.
#include <tileosm/InetBody.h>

#include <algorithm>
#include <cassert>
#include <optional>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>

namespace Tileosm {

namespace {

// Bytes 1..3 of the PNG signature; byte 0 and bytes 4..7 are not looked at.
bool HasPngMarker(const char* chunk, std::size_t size) {
    return size >= 4 && chunk[1] == 'P' && chunk[2] == 'N' && chunk[3] == 'G';
}

}  // namespace

bool StoreMarkedBody(const TBodyReader& read, const std::string& filename, std::size_t limit) {
    try {
        // Lands under filename only by Commit; every other way out leaves
        // nothing behind.
        std::optional<Platform::TAtomicFile> file;
        char chunk[kChunkSize];
        std::size_t total = 0;
        bool ended = false;
        while (!ended) {
            // Chunks are cut at every kChunkSize bytes of the body, however
            // the reads split it, so the marker test sees the same chunks
            // whatever the network's segments.
            std::size_t filled = 0;
            while (filled < kChunkSize) {
                if (total > limit) return false;
                // Never more than one byte past the limit: enough to know the
                // body is too long.
                const std::size_t left = limit - total;
                const std::size_t room =
                    std::min(kChunkSize - filled, left < kChunkSize ? left + 1 : kChunkSize);
                const std::size_t n = read(chunk + filled, room);
                if (n == 0) {
                    ended = true;
                    break;
                }
                assert(n <= room);
                filled += n;
                total += n;
            }
            if (total > limit) return false;
            if (filled == 0) break;
            if (!file && HasPngMarker(chunk, filled)) file.emplace(filename);
            if (file) file->Write(chunk, filled);
        }
        if (!file) return false;
        file->Commit();
        return true;
    } catch (const Platform::Exception&) {
        return false;
    }
}

}  // namespace Tileosm
