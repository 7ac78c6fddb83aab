// Wheel turns add up into zoom steps: whole notches, a trackpad's fractions,
// and a turn the other way.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include <velkmap/WheelZoom.h>

namespace VelkoraTest {
namespace {

TEST(WheelZoomTest, TurnsAddUpToSteps) {
    const struct {
        const char* Name;
        std::vector<double> Turns;
        std::vector<int> Steps;
    } kCases[] = {
        {"notches", {1, 1, -1, 3}, {1, 1, -1, 3}},
        {"a trackpad's tenths", {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"fractions past a notch keep their rest", {0.75, 0.75, 0.5}, {0, 1, 1}},
        {"a turn back starts from nothing", {0.75, -0.5, -0.5}, {0, 0, -1}},
        {"nothing and not a number",
         {0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1},
         {0, 0, 0, 1}},
    };
    for (const auto& c : kCases) {
        Velkmap::TWheelZoom wheel;
        std::vector<int> steps;
        for (const double t : c.Turns) steps.push_back(wheel.Add(t));
        EXPECT_EQ(steps, c.Steps) << c.Name;
    }
}

}  // namespace
}  // namespace VelkoraTest
