// The public-server check behind both the prefetch cap and the credit on
// the map: every spelling of the host, every host a template reaches.
#include <gtest/gtest.h>

#include <tilepipe/PublicServer.h>

namespace VelkoraTest {
namespace {

TEST(IsPublicOsmServer, EverySpellingOfTheHostAndEveryHostATemplateReaches) {
    const struct {
        const char* site;
        bool isPublic;
    } kCases[] = {
        {"http://tile.openstreetmap.org", true},
        {"https://tile.openstreetmap.org", true},
        {"https://tile.openstreetmap.org./", true},
        {"https://TILE.openstreetmap.org../", true},
        {"http://TILE.OpenStreetMap.org", true},
        {"http://A.Tile.OpenStreetMap.org:80", true},
        {"http://a.tile.openstreetmap.org.:80", true},
        {"https://tile%2eopenstreetmap.org/", true},
        {"https://me:pw@tile.openstreetmap.org:443/", true},
        {"https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png", true},
        {"https://{s:a,b}.tile.openstreetmap.org/{z}/{x}/{y}.png", true},
        // Only some of the names reach it: (x + y) mod 3 picks each in turn.
        {"https://{s:x,y,tile}.openstreetmap.org/{z}/{x}/{y}.png", true},
        {"https://{s:tile}.openstreetmap.org/{z}/{x}/{y}.png", true},
        {"https://tile.openstreetmap.{s:org}/{z}/{x}/{y}.png", true},
        {"https://{s:a,b}.{s:x,tile}.openstreetmap.org/{z}/{x}/{y}.png", true},
        {"http://tile.openstreetmap.org.example.net", false},
        {"http://tile.openstreetmap.org.example.invalid", false},
        {"http://nottile.openstreetmap.org", false},
        {"http://openstreetmap.org", false},
        {"https://{s:x,y}.openstreetmap.org/{z}/{x}/{y}.png", false},
        {"http://127.0.0.1:8123", false},
        {"http://127.0.0.1:8123/tile.openstreetmap.org/{z}/{x}/{y}.png", false},
        {"mbtiles:/data/tile.openstreetmap.org.mbtiles", false},
        {"mbtiles:/data/paris.mbtiles", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(Tilepipe::IsPublicOsmServer(c.site), c.isPublic) << c.site;
}

}  // namespace
}  // namespace VelkoraTest
