// What a tile's bytes depend on, and the validators a client revalidates
// it by: a strong ETag and a Last-Modified date per tile, and whether a
// request's If-None-Match or If-Modified-Since leaves the tile unchanged.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "TileKey.h"

namespace TileServer {

// The fingerprint of everything a rendering reads: the data files and the
// program that draws them. Two servers on the same files and the same
// build give every tile the same validators, and a change to either gives
// every tile new ones.
struct TDataVersion {
    // 64-bit FNV-1a over each file's path-free contents in order.
    std::uint64_t Hash = 0;
    // The newest modification time of the files, seconds since the epoch.
    std::time_t Modified = 0;
};

// Reads every file in full. Raises Platform::EFOpenError or
// Platform::EReadError naming the file that cannot be read.
TDataVersion ReadDataVersion(const std::vector<std::string>& files);

// "\"HHHHHHHHHHHHHHHH-z-x-y-s\"": the data's hash in hex, the key and its
// scale; strong, as equal tags stand for equal bytes.
std::string TileETag(const TDataVersion& version, const TTileKey& key);

// The request's conditions against the tile's validators. If-None-Match,
// when sent, decides alone: the tile is unchanged when one of its tags
// (weak or strong, or "*") equals etag. Otherwise If-Modified-Since: the
// tile is unchanged when the date is one we can read, not later than now,
// and not before `modified`. Either header may be empty (not sent).
bool NotModified(std::string_view ifNoneMatch, std::string_view ifModifiedSince, std::string_view etag,
                 std::time_t modified, std::time_t now);

}  // namespace TileServer
