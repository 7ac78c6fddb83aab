// Unit Tileosm: spherical Mercator tile arithmetic and the HTTP tile download.
//
// Coordinate spaces: geographic degrees; Mercator metres (EPSG:3857, a square
// of +-20037508.342789244 m); global pixels at zoom z (0 .. 256*2^z, y growing
// north); tile indices (the metre and pixel functions count rows from the
// south, x2lon/y2lat and tile URLs from the north). Passing a negated latitude
// turns the south-counted rows into north-counted ones; the map control works
// that way throughout.
//
// All functions are stateless and callable from any thread. Out-parameters are
// written in the order their doc line gives. Integer results that cannot be
// represented (non-finite input, values beyond 32 bits) raise
// Platform::ERangeError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Tileosm {

inline constexpr double kEarthRadius = 6378137.0;
inline constexpr double kOriginShift = 20037508.342789244;
inline constexpr double kEquatorLength = 40075016.68557849;
inline constexpr double kInitialResolution = 156543.03392804097;
inline constexpr int kTileSize = 256;

// Longitude of the west edge of tile column x.
double x2lon(std::int32_t x, std::uint8_t zoom);
// Latitude (north positive) of the north edge of tile row y, rows counted
// from the north.
double y2lat(std::int32_t y, std::uint8_t zoom);
// Metres per pixel at the equator; zoom 0..22, else ERangeError.
double MetersPerPixel(std::int32_t zoom);
// Metres per pixel at the equator.
double Resolution(std::uint8_t zoom);
// Writes mx, then my.
void PixelsToMeters(std::int32_t px, std::int32_t py, std::uint8_t zoom, double& mx, double& my);
// Writes px, then py; rounds to nearest, halves to even.
void MetersToPixels(double mx, double my, std::uint8_t zoom, std::int32_t& px, std::int32_t& py);
// Writes tx, then ty: tile t covers pixel coordinates 256t+1 .. 256t+256.
void PixelsToTile(std::int32_t px, std::int32_t py, std::int32_t& tx, std::int32_t& ty);
// Writes tx, then ty.
void MetersToTile(double mx, double my, std::uint8_t zoom, std::int32_t& tx, std::int32_t& ty);
// Writes mx, then my.
void LatLonToMeters(double lat, double lon, double& mx, double& my);
// Writes tx, then ty.
void LatLonToTile(double lat, double lon, std::uint8_t zoom, std::int32_t& tx, std::int32_t& ty);
// Writes lon, then lat (note the parameter order: lat first).
void MetersToLatLon(double mx, double my, double& lat, double& lon);
// True for 0 <= zoom <= 18 and 0 <= x, y < 2^zoom.
bool CheckTile(std::int32_t zoom, std::int32_t x, std::int32_t y);
// Tile count by zoom: 1, 2, 4, then 2^(2z-1) for 3..18, and 0 from 19 on.
std::int64_t GetCountTile(std::uint8_t zoom);

// What is wrong with siteOSM as a tile URL, or empty when nothing is. One
// holding any of the placeholders {z}, {x} and {y} (in either case) is a
// template and must hold each of them exactly once, else every tile of a
// level would come from the same URL; one holding none is a base URL. The
// message names the text and what is missing or repeated.
std::string TileUrlProblem(std::string_view siteOSM);

// The side of the tiles (256 or 512) a host asks siteOSM for on a screen of
// this device pixel ratio when its user named none: 512 at a ratio of 1.5
// or more from a template that holds "{r}" (either case), which says where
// the source keeps its 512-pixel tiles; 256 otherwise, as a base URL or
// another template may have no such tiles, and the control draws 256 tiles
// scaled. At 1.5 the 512 tiles are drawn scaled down, which is sharper than
// 256 tiles scaled up.
int AutomaticTileSize(std::string_view siteOSM, double devicePixelRatio);

// Fetches url into filename when the answer's status is 2xx and its body
// carries the PNG marker (bytes 1..3 "PNG" of some 1024-byte chunk; the file
// starts at that chunk); any other status (404, 500, ...) stores nothing,
// whatever its body. Directly, or with proxyuse through the HTTP proxy
// proxyserver:proxyport (http URLs only; the 16 bits of proxyport are read as
// an unsigned port, 1..65535). The request goes once; only when the proxy
// answers 407 and proxyauth is set does it go a second time, with proxyuser
// and proxypassword (each cut to 81 characters). The body lands under
// filename only after a complete transfer, so a failed transfer leaves no
// file and an existing file untouched. A body longer than 16 MiB
// (kMaxTileBytes, every byte counted, the chunks before the marked one too)
// is refused: one that its Content-Length announces so before it is read,
// any other as soon as it grows past the cap; the result is then false, as
// for a failed transfer. Returns true when the file was written;
// FetchInetFile (FetchInetFile.h) does the same and says why not. Blocking;
// calls may run on several threads at once. They share no response, only the
// process's cache of connections, DNS answers and TLS sessions, so tiles
// from one server reuse a few connections. An https server is checked
// against the system's certificates (or the file CURL_CA_BUNDLE names).
bool GetInetFile(const std::string& url, const std::string& filename,
                 const std::string& proxyserver, const std::string& proxyuser,
                 const std::string& proxypassword, std::int16_t proxyport, bool proxyuse,
                 bool proxyauth);

}  // namespace Tileosm
