// The picture as a real browser draws it: headless Chromium takes a
// screenshot, and its pixels must show the figures where ZANFO.PLT and
// ZANFO.OUT put them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plot/plot_fixture.hpp"
#include "plot/plot_script.hpp"
#include "plot/svg_picture.hpp"
#include "support/png_image.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::rgb;

std::string find_chromium() {
    if (::access("/usr/bin/chromium", X_OK) == 0) return "/usr/bin/chromium";
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / "chromium";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// A file URL for any path: every byte but the plainest is percent-encoded.
std::string file_url(const fs::path& path) {
    std::string url = "file://";
    for (const char c : path.string()) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) || c == '/' || c == '.' || c == '_' || c == '-') {
            url += c;
        } else {
            constexpr char hex[] = "0123456789ABCDEF";
            url += '%';
            url += hex[b >> 4];
            url += hex[b & 15];
        }
    }
    return url;
}

bool is_near(rgb a, rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string text_of(rgb c) {
    std::ostringstream s;
    s << "rgb(" << c.r << ',' << c.g << ',' << c.b << ')';
    return s.str();
}

TEST(PlotInBrowser, DiagonalBandAndMarksWhereTheFilesPutThem) {
    const zanfo::test::temp_dir dir;
    zanfo::test::fit_scattered_line("line.dat", 40);
    const auto plot = zanfo::test::run_program({ZANFO_PLOT_BINARY});
    ASSERT_EQ(plot.status, 0) << plot.err;

    // Not skipped when it is missing: CI installs it, and without it the
    // picture is never seen drawn.
    const std::string chromium = find_chromium();
    ASSERT_FALSE(chromium.empty())
        << "this test needs the browser chromium (Debian package chromium; .ci/run installs it)";
    const fs::path shot = dir.path() / "shot.png";
    std::vector<std::string> args = {
        chromium, "--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
        "--user-data-dir=" + (dir.path() / "profile").string(),
        // No network: every request would go to a proxy on the discard port.
        "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=<-loopback>",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-extensions", "--disable-default-apps", "--disable-dev-shm-usage",
        "--hide-scrollbars", "--force-device-scale-factor=1",
        "--window-size=" + std::to_string(zanfo::plot::picture_width) + ',' +
            std::to_string(zanfo::plot::picture_height),
        "--screenshot=" + shot.string(), file_url(dir.path() / "ZANFO.SVG")};
    // The sandbox refuses to start as root; anyone else keeps it.
    if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    const std::string home = dir.path().string();
    const auto browser =
        zanfo::test::run_program(args,
                                 {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                  "XDG_CACHE_HOME=" + home + "/cache"},
                                 180);
    ASSERT_FALSE(browser.timed_out) << browser.err;
    ASSERT_TRUE(fs::exists(shot)) << "status " << browser.status << '\n' << browser.err;
    const zanfo::test::png_image image = zanfo::test::read_png(shot);
    ASSERT_EQ(image.width, zanfo::plot::picture_width);
    ASSERT_EQ(image.height, zanfo::plot::picture_height);

    const zanfo::plot::plot_script script = zanfo::plot::read_plot_script("ZANFO.PLT");
    const auto x_of = [&](double v) { return zanfo::plot::pixel_x(v, script.data); };
    const auto y_of = [&](double v) { return zanfo::plot::pixel_y(v, script.fitted); };
    const auto pixel = [&](double x, double y) {
        return image.at(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    };
    const std::vector<zanfo::plot::plot_point> observations =
        zanfo::test::comparison_points("ZANFO.OUT");
    const auto near_a_mark = [&](double x, double y, double distance) {
        for (const auto& p : observations)
            if (std::hypot(x_of(p.x) - x, y_of(p.y) - y) < distance) return true;
        return false;
    };

    const rgb mark = zanfo::test::colour_of(zanfo::plot::point_colour);
    for (const auto& p : observations) {
        const rgb seen = pixel(x_of(p.x), y_of(p.y));
        EXPECT_TRUE(is_near(seen, mark, 24)) << p.x << ',' << p.y << ": " << text_of(seen);
    }

    // Across the band, from the diagonal: the band is d wide on either side.
    const double low = script.data.low, high = script.data.high;
    const double d = script.band[1].x - script.band[0].x;
    const double d_pixels = x_of(low + d) - x_of(low);
    ASSERT_GT(d_pixels, 30) << "the fixture's band is too narrow to look at";
    const rgb diagonal = zanfo::test::colour_of(zanfo::plot::diagonal_colour);
    const rgb band = zanfo::test::colour_of(zanfo::plot::band_colour);
    int diagonal_checks = 0, band_checks = 0, outside_checks = 0;
    for (int k = 1; k < 40; ++k) {
        const double v = low + (high - low) * k / 40;
        const double x = x_of(v), y = y_of(v);
        if (!near_a_mark(x, y, 7)) {
            bool seen = false;
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    seen = seen || is_near(pixel(x + dx, y + dy), diagonal, 40);
            EXPECT_TRUE(seen) << "diagonal at " << v << ": " << text_of(pixel(x, y));
            ++diagonal_checks;
        }
        // Halfway between the diagonal and the band's edge, below the diagonal.
        if (v + d / 2 < high && !near_a_mark(x_of(v + d / 2), y, 7)) {
            const rgb seen = pixel(x_of(v + d / 2), y);
            EXPECT_TRUE(is_near(seen, band, 8)) << "band beside " << v << ": " << text_of(seen);
            ++band_checks;
        }
        // Beyond the band: the plot's background or a grid line, never the band.
        if (v + 2 * d < high && !near_a_mark(x_of(v + 2 * d), y, 7)) {
            const rgb seen = pixel(x_of(v + 2 * d), y);
            EXPECT_FALSE(is_near(seen, band, 24)) << "outside the band at " << v;
            EXPECT_GT(seen.r + seen.g + seen.b, 3 * 220)
                << "outside the band at " << v << ": " << text_of(seen);
            ++outside_checks;
        }
    }
    EXPECT_GE(diagonal_checks, 10);
    EXPECT_GE(band_checks, 10);
    EXPECT_GE(outside_checks, 5);
}

} // namespace
