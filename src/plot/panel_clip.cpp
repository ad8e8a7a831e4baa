/*
 * Cuts segments and polygons down to a panel's rectangle by plain arithmetic on coordinates, with
 * no state kept between calls. A segment is narrowed as a range of its parameter, while a polygon
 * is cut by one edge after another. held brings extreme coordinates into a range where this
 * arithmetic stays finite, so it belongs before the clipping.
 */
#include "plot/panel_clip.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zanfo::plot {

std::vector<pixel> clip_segment(pixel a, pixel b, const panel& area) {
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    // Each call narrows t0..t1 by one edge, whose inner side is p * t <= q. With a.x = -10, b.x =
    // 30 and left = 0, p is -40 and q is -10, so t0 rises to 0.25. With p == 0 the segment runs
    // along the edge, and q alone decides.
    const auto limit = [&](double p, double q) {
        if (p == 0) return q >= 0;
        const double t = q / p;
        if (p < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        return t0 <= t1;
    };
    if (!limit(-dx, a.x - area.left) || !limit(dx, area.right() - a.x) ||
        !limit(-dy, a.y - area.top) || !limit(dy, area.bottom() - a.y))
        return {};
    return {{a.x + t0 * dx, a.y + t0 * dy}, {a.x + t1 * dx, a.y + t1 * dy}};
}

std::vector<pixel> clip_polygon(std::vector<pixel> polygon, const panel& area) {
    const auto clip = [&](auto inside, auto cross) {
        std::vector<pixel> kept;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const pixel a = polygon[i];
            const pixel b = polygon[(i + 1) % polygon.size()];
            if (inside(a)) kept.push_back(a);
            // cross runs only where a and b lie on different sides of the edge, so the difference
            // it divides by is not zero.
            if (inside(a) != inside(b)) kept.push_back(cross(a, b));
        }
        polygon = std::move(kept);
    };
    const auto at_x = [](double x) {
        return [x](pixel a, pixel b) {
            return pixel{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
        };
    };
    const auto at_y = [](double y) {
        return [y](pixel a, pixel b) {
            return pixel{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
        };
    };
    clip([&](pixel p) { return p.x >= area.left; }, at_x(area.left));
    clip([&](pixel p) { return p.x <= area.right(); }, at_x(area.right()));
    clip([&](pixel p) { return p.y >= area.top; }, at_y(area.top));
    clip([&](pixel p) { return p.y <= area.bottom(); }, at_y(area.bottom()));
    return polygon;
}

// A far vertex of the band keeps its place on the panel's edge, as it lies
// on an edge of the band parallel to an axis.
pixel held(pixel p) {
    // std::clamp would hand a NaN back unchanged, hence the test in front of it.
    const auto hold = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -1e6, 1e6); };
    return {hold(p.x), hold(p.y)};
}

} // namespace zanfo::plot
