// The figures clipped to a panel: what the picture writes must lie inside
// the panel and be exactly the part of the figure that the panel holds.
#include "plot/panel_clip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zanfo::plot::clip_polygon;
using zanfo::plot::clip_segment;
using zanfo::plot::held;
using zanfo::plot::panel;
using zanfo::plot::pixel;
using outline = std::vector<pixel>;

// From (10, 20) to (110, 70): left, top, right, bottom.
constexpr panel area{10, 20, 100, 50};

std::string text_of(const outline& points) {
    std::ostringstream text;
    for (const pixel& p : points) text << '(' << p.x << ", " << p.y << ") ";
    return text.str();
}

bool same_points(const outline& a, const outline& b, std::size_t shift = 0) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const pixel p = a[(i + shift) % a.size()], q = b[i];
        if (!(std::fabs(p.x - q.x) < 1e-9 && std::fabs(p.y - q.y) < 1e-9)) return false;
    }
    return true;
}

// One outline drawn from another vertex on is the same outline.
bool same_outline(const outline& a, const outline& b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    for (std::size_t shift = 0; shift < a.size(); ++shift)
        if (same_points(a, b, shift)) return true;
    return false;
}

bool inside(const pixel& p, const panel& r) {
    return p.x >= r.left && p.x <= r.right() && p.y >= r.top && p.y <= r.bottom();
}

struct segment_case {
    const char* name;
    pixel a, b;
    outline expected; // the ends in the segment's direction, or none
};
const segment_case segment_cases[] = {
    {"inside", {20, 30}, {100, 60}, {{20, 30}, {100, 60}}},
    {"along the left edge", {10, 30}, {10, 60}, {{10, 30}, {10, 60}}},
    {"along the bottom edge, past both ends", {0, 70}, {120, 70}, {{10, 70}, {110, 70}}},
    {"left of the panel", {0, 30}, {5, 60}, {}},
    {"right of the panel", {115, 30}, {200, 25}, {}},
    {"above the panel", {20, 0}, {100, 10}, {}},
    {"below the panel", {20, 80}, {100, 71}, {}},
    {"beside the panel, as long as it", {0, 20}, {0, 70}, {}},
    {"crossing the left edge", {0, 40}, {50, 40}, {{10, 40}, {50, 40}}},
    {"crossing the right edge", {100, 40}, {130, 40}, {{100, 40}, {110, 40}}},
    {"crossing the top edge", {50, 0}, {50, 30}, {{50, 20}, {50, 30}}},
    {"crossing the bottom edge", {50, 60}, {50, 90}, {{50, 60}, {50, 70}}},
    {"crossing the left and the top edge", {0, 40}, {40, 0}, {{10, 30}, {20, 20}}},
    {"corner to corner, past both", {0, 75}, {120, 15}, {{10, 70}, {110, 20}}},
    {"corner to corner, the other way", {120, 15}, {0, 75}, {{110, 20}, {10, 70}}},
    {"from a corner out", {110, 70}, {130, 90}, {{110, 70}, {110, 70}}},
    {"touching only a corner", {0, 30}, {30, 0}, {{10, 20}, {10, 20}}},
    {"just missing a corner", {0, 29}, {29, 0}, {}},
    {"a point inside", {50, 40}, {50, 40}, {{50, 40}, {50, 40}}},
    {"a point on a corner", {110, 70}, {110, 70}, {{110, 70}, {110, 70}}},
    {"a point outside", {5, 40}, {5, 40}, {}},
};

TEST(PanelClip, Segments) {
    for (const segment_case& c : segment_cases) {
        const outline clipped = clip_segment(c.a, c.b, area);
        EXPECT_TRUE(same_points(clipped, c.expected))
            << c.name << ": " << text_of(clipped) << "instead of " << text_of(c.expected);
        for (const pixel& p : clipped) EXPECT_TRUE(inside(p, area)) << c.name;
    }
}

struct polygon_case {
    const char* name;
    outline polygon;
    outline expected; // from any of its vertices on, in the same direction
};
const polygon_case polygon_cases[] = {
    {"inside", {{20, 30}, {60, 30}, {40, 60}}, {{20, 30}, {60, 30}, {40, 60}}},
    // The script's band ends where it began.
    {"inside and closed",
     {{20, 30}, {60, 30}, {40, 60}, {20, 30}},
     {{20, 30}, {60, 30}, {40, 60}, {20, 30}}},
    {"on the frame",
     {{10, 20}, {110, 20}, {110, 70}, {10, 70}},
     {{10, 20}, {110, 20}, {110, 70}, {10, 70}}},
    {"outside", {{0, 0}, {5, 0}, {5, 100}}, {}},
    {"outside, beside a corner", {{100, 0}, {200, 0}, {200, 100}, {180, 100}, {180, 10}}, {}},
    {"around the panel",
     {{0, 0}, {200, 0}, {200, 100}, {0, 100}},
     {{110, 20}, {110, 70}, {10, 70}, {10, 20}}},
    {"held far off, around the panel",
     {{-1e6, -1e6}, {1e6, -1e6}, {1e6, 1e6}, {-1e6, 1e6}},
     {{110, 20}, {110, 70}, {10, 70}, {10, 20}}},
    {"across the left edge",
     {{0, 30}, {30, 30}, {30, 50}, {0, 50}},
     {{10, 30}, {30, 30}, {30, 50}, {10, 50}}},
    {"across the right edge",
     {{100, 30}, {130, 30}, {130, 50}, {100, 50}},
     {{100, 30}, {110, 30}, {110, 50}, {100, 50}}},
    {"across the top edge",
     {{40, 0}, {60, 0}, {60, 30}, {40, 30}},
     {{40, 20}, {60, 20}, {60, 30}, {40, 30}}},
    {"across the bottom edge",
     {{40, 60}, {60, 60}, {60, 90}, {40, 90}},
     {{40, 60}, {60, 60}, {60, 70}, {40, 70}}},
    {"over a corner",
     {{100, 60}, {120, 60}, {120, 80}, {100, 80}},
     {{100, 60}, {110, 60}, {110, 70}, {100, 70}}},
    {"a point inside", {{50, 40}}, {{50, 40}}},
    {"a point on the frame", {{10, 40}}, {{10, 40}}},
    {"a point outside", {{5, 40}}, {}},
    {"nothing", {}, {}},
};

TEST(PanelClip, Polygons) {
    for (const polygon_case& c : polygon_cases) {
        const outline clipped = clip_polygon(c.polygon, area);
        EXPECT_TRUE(same_outline(clipped, c.expected))
            << c.name << ": " << text_of(clipped) << "instead of " << text_of(c.expected);
        for (const pixel& p : clipped) EXPECT_TRUE(inside(p, area)) << c.name;
    }
}

// The band as the script gives it: seven vertices along the diagonal, the
// first again at the end, here from beyond the lower left corner of a square
// panel to beyond its upper right one. Inside, it is what lies between the
// lines x + y = 70 and x + y = 130 (y counts down).
TEST(PanelClip, BandPastBothEndsOfThePanel) {
    constexpr panel square{0, 0, 100, 100};
    const outline band = {{-20, 120}, {10, 120}, {120, 10}, {120, -20},
                          {90, -20},  {-20, 90}, {-20, 120}};
    const outline expected = {{0, 100}, {30, 100}, {100, 30}, {100, 0}, {70, 0}, {0, 70}};
    const outline clipped = clip_polygon(band, square);
    EXPECT_TRUE(same_outline(clipped, expected)) << text_of(clipped);

    // One end inside the panel, where the band keeps its closing vertex, the
    // other beyond the upper right corner.
    const outline half = {{10, 90},   {20, 90}, {120, -10}, {120, -20},
                          {110, -20}, {10, 80}, {10, 90}};
    const outline half_expected = {{10, 90}, {20, 90}, {100, 10}, {100, 0},
                                   {90, 0},  {10, 80}, {10, 90}};
    const outline half_clipped = clip_polygon(half, square);
    EXPECT_TRUE(same_outline(half_clipped, half_expected)) << text_of(half_clipped);
}

TEST(PanelClip, FarAndUndefinedCoordinatesAreHeld) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        pixel p, expected;
    } cases[] = {
        {{12.5, -3}, {12.5, -3}}, {{1e300, -1e300}, {1e6, -1e6}}, {{inf, -inf}, {1e6, -1e6}},
        {{nan, 7}, {0, 7}},       {{-4, nan}, {-4, 0}},
    };
    for (const auto& c : cases) {
        const pixel h = held(c.p);
        EXPECT_EQ(h.x, c.expected.x) << c.p.x << ", " << c.p.y;
        EXPECT_EQ(h.y, c.expected.y) << c.p.x << ", " << c.p.y;
    }
}

} // namespace
