// Text drawn on several canvases by several threads at once gives the same
// pixels as drawn alone.
#include <platform/graphics/Canvas.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <platform/graphics/Bitmap.h>

namespace Platform {
namespace {

std::vector<TPixel> Render(int size, bool bold, const std::string& text) {
    TBitmap b(120, 40);
    b.Canvas().Font.Size = size;
    if (bold) b.Canvas().Font.Style = {fsBold};
    b.Canvas().TextOut(3, 3, text);
    std::vector<TPixel> out;
    for (int y = 0; y < 40; ++y) out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + 120);
    return out;
}

TEST(CanvasThreadTest, ConcurrentTextMatchesSerialText) {
    const std::vector<std::string> texts = {"8 km", "Москва", "955 m", "Привет, мир"};
    std::vector<std::vector<TPixel>> expected;
    for (int t = 0; t < 4; ++t) expected.push_back(Render(7 + t, t % 2 == 0, texts[std::size_t(t)]));
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Each thread also changes sizes, so faces are made concurrently.
                Render(20 + (i % 5) + t, i % 2 == 0, texts[std::size_t((t + i) % 4)]);
                if (Render(7 + t, t % 2 == 0, texts[std::size_t(t)]) != expected[std::size_t(t)]) ++mismatches[std::size_t(t)];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace Platform
