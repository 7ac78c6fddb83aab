// Pinned regions: the tiles a cache folder's sweep never removes.
#pragma once

#include <string>
#include <vector>

#include <tilepipe/TileRegion.h>

namespace Tilepipe {

// Pin files are small text files in the cache folder, one per region,
// named "velkora-pin-<16 hex digits>.txt" after the region, so pinning the
// same region twice leaves one file. Written whole under a temporary name
// and renamed, so an eviction in another process reads all or nothing.
// Returns the pin file's path; raises Platform::EFCreateError.
std::string PinRegion(const std::string& folder, const TRegion& region);
// The regions pinned in folder; a pin file that does not read back as
// PinRegion writes it (or names a box BoxProblem refuses, or zooms outside
// 0..kMaxRegionZoom) is ignored.
std::vector<TRegion> ReadPins(const std::string& folder);

}  // namespace Tilepipe
