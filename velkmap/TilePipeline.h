// The tile pipeline's types as the map unit names them: the control and its
// callers say Velkmap::TLoadThread, Velkmap::TLoadStats, Velkmap::EvictCache.
#pragma once

#include <tilepipe/CacheEviction.h>
#include <tilepipe/CacheEvictor.h>
#include <tilepipe/LoadStats.h>
#include <tilepipe/LoadThread.h>
#include <tilepipe/PinFiles.h>
#include <tilepipe/TileMemory.h>
#include <tilepipe/TileQueue.h>
#include <tilepipe/TileRefresher.h>
#include <tilepipe/TileRegion.h>
#include <tilepipe/TileSink.h>

namespace Velkmap {

using Tilepipe::CopyTileJob;
using Tilepipe::DecodeTileFile;
using Tilepipe::DescribeLoadStats;
using Tilepipe::IsMBTilesSource;
using Tilepipe::ObtainMBTilesTile;
using Tilepipe::TGridState;
using Tilepipe::TileIsStale;
using Tilepipe::TileUrl;
using Tilepipe::TileUrlOf;
using Tilepipe::TLoadStats;
using Tilepipe::TLoadStatsCollector;
using Tilepipe::TLoadThread;
using Tilepipe::TouchTile;
using Tilepipe::TTileFileCheck;
using Tilepipe::TTileJob;
using Tilepipe::TTileMemory;
using Tilepipe::TTilePixels;
using Tilepipe::TilePixelsOf;
using Tilepipe::kTileBytes;
using Tilepipe::kTileSide;
using Tilepipe::kUsableAlways;
using Tilepipe::TTileOutcome;
using Tilepipe::TTileQueue;
using Tilepipe::TTileRefresher;
using Tilepipe::TTileResult;
using Tilepipe::TTileSettings;

using Tilepipe::EvictCache;
using Tilepipe::kDefaultCacheMaxBytes;
using Tilepipe::kMaxRegionZoom;
using Tilepipe::ParseTileName;
using Tilepipe::PinRegion;
using Tilepipe::ReadPins;
using Tilepipe::TCacheEvictor;
using Tilepipe::TEvictionResult;
using Tilepipe::TileCountOf;
using Tilepipe::TileRangeOf;
using Tilepipe::TRegion;
using Tilepipe::TTileRange;
using Tilepipe::BoxProblem;
using Tilepipe::MercatorEdgeLatitude;

}  // namespace Velkmap
