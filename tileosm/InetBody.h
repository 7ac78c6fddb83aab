// Storing a downloaded body: 1024-byte chunks, the PNG-marker test, the size
// cap and a file that lands only after a clean end.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace Tileosm {

// Bytes of the body that make one chunk; the marker test is made per chunk.
inline constexpr std::size_t kChunkSize = 1024;
// @option kMaxTileBytes = 16 MiB: the longest body a tile download reads,
// counting every byte of the body, the chunks before the marked one too. A
// real tile is a few tens of KiB; the cap keeps an endless or enormous body
// from filling the disk or holding a loader worker for ever.
inline constexpr std::size_t kMaxTileBytes = std::size_t{16} * 1024 * 1024;

// Delivers the next bytes of the body into buffer: between 1 and size of
// them, or 0 once the body has ended (and never again after that). A failed
// transfer raises a Platform exception.
using TBodyReader = std::function<std::size_t(char* buffer, std::size_t size)>;

// Reads the body chunk by chunk, whatever pieces read hands out, and stores it
// from the first chunk that carries the PNG marker (bytes 1..3 "PNG") on; the
// chunks before it are dropped. The stored part goes into a file that has
// no name in the folder (or a temporary one) until the body has ended; only
// then does it land under filename.
//
// Returns true when filename now holds the stored body. Returns false, with
// no unfinished file left and an existing filename untouched, when no chunk
// carries the marker, the body grows past limit bytes (reading stops at
// once; the file never holds more than limit bytes), a read raises, or the
// file cannot be created, written or put in place. Other exceptions
// propagate, with the unfinished file removed as well.
bool StoreMarkedBody(const TBodyReader& read, const std::string& filename,
                     std::size_t limit = kMaxTileBytes);

// Why StoreMarkedBodyReporting stored nothing, or that it stored the body.
enum class TBodyStoreOutcome { Stored, NoMarker, TooLarge, CannotStore, ReadFailed };

struct TBodyStoreResult {
    TBodyStoreOutcome Outcome = TBodyStoreOutcome::ReadFailed;
    // Empty when stored. Otherwise one line: "no 1024-byte chunk carries the
    // PNG marker", "the body is longer than N bytes", "cannot create tile file
    // 'NAME': OS ERROR" (or write, store), or the failed read's message.
    std::string Reason;
    bool Stored() const { return Outcome == TBodyStoreOutcome::Stored; }
};

// StoreMarkedBody, telling why nothing was stored: the same reads and the
// same file handling. A read raising a Platform exception gives ReadFailed
// with its message; exceptions of other kinds propagate, the unfinished file
// removed. StoreMarkedBody is true exactly when this gives Stored.
TBodyStoreResult StoreMarkedBodyReporting(const TBodyReader& read, const std::string& filename,
                                          std::size_t limit = kMaxTileBytes);

}  // namespace Tileosm
