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

// The operating system's words at the end of a file error ("...: Permission
// denied"). The file layer's message names its temporary file, which means
// nothing to the person reading about the tile.
std::string OsErrorOf(const Platform::EFileError& e) {
    const std::string text = e.what();
    const auto colon = text.rfind(": ");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

std::string TileFileError(const char* verb, const std::string& filename,
                          const Platform::EFileError& e) {
    return std::string("cannot ") + verb + " tile file '" + filename + "': " + OsErrorOf(e);
}

TBodyStoreResult Refused(TBodyStoreOutcome outcome, std::string reason) {
    return {outcome, std::move(reason)};
}

}  // namespace

TBodyStoreResult StoreMarkedBodyReporting(const TBodyReader& read, const std::string& filename,
                                          std::size_t limit) {
    const auto tooLarge = [limit] {
        return Refused(TBodyStoreOutcome::TooLarge,
                       "the body is longer than " + std::to_string(limit) + " bytes");
    };
    // Lands under filename only by Commit; every other way out leaves
    // nothing behind.
    std::optional<Platform::TAtomicFile> file;
    char chunk[kChunkSize];
    std::size_t total = 0;
    bool ended = false;
    while (!ended) {
        // Chunks are cut at every kChunkSize bytes of the body, however the
        // reads split it, so the marker test sees the same chunks whatever
        // the network's segments.
        std::size_t filled = 0;
        while (filled < kChunkSize) {
            if (total > limit) return tooLarge();
            // Never more than one byte past the limit: enough to know the
            // body is too long.
            const std::size_t left = limit - total;
            const std::size_t room =
                std::min(kChunkSize - filled, left < kChunkSize ? left + 1 : kChunkSize);
            std::size_t n = 0;
            try {
                n = read(chunk + filled, room);
            } catch (const Platform::Exception& e) {
                return Refused(TBodyStoreOutcome::ReadFailed, e.what());
            }
            if (n == 0) {
                ended = true;
                break;
            }
            assert(n <= room);
            filled += n;
            total += n;
        }
        if (total > limit) return tooLarge();
        if (filled == 0) break;
        if (!file && HasPngMarker(chunk, filled)) {
            try {
                file.emplace(filename);
            } catch (const Platform::EFileError& e) {
                return Refused(TBodyStoreOutcome::CannotStore, TileFileError("create", filename, e));
            }
        }
        if (file) {
            try {
                file->Write(chunk, filled);
            } catch (const Platform::EFileError& e) {
                return Refused(TBodyStoreOutcome::CannotStore, TileFileError("write", filename, e));
            }
        }
    }
    if (!file) {
        return Refused(TBodyStoreOutcome::NoMarker, "no 1024-byte chunk carries the PNG marker");
    }
    try {
        file->Commit();
    } catch (const Platform::EFileError& e) {
        return Refused(TBodyStoreOutcome::CannotStore, TileFileError("store", filename, e));
    }
    return {TBodyStoreOutcome::Stored, {}};
}

bool StoreMarkedBody(const TBodyReader& read, const std::string& filename, std::size_t limit) {
    try {
        return StoreMarkedBodyReporting(read, filename, limit).Stored();
    } catch (const Platform::Exception&) {
        // A file layer failure of another kind than the ones reported.
        return false;
    }
}

}  // namespace Tileosm
