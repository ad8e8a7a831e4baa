// The picture as a real browser draws it. Headless Chromium takes a
// screenshot of each picture (kept in the build tree beside the tests, for a
// person to look at) and, through a copy of the picture with a script that
// measures every element, reports where it laid out each of them. From these
// the tests check what a reader would: no two texts overlap, nothing lies
// outside the picture, the band shows beside the fitted line, and every
// observation has its mark in both panels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plot/plot_fixture.hpp"
#include "plot/svg_picture.hpp"
#include "support/png_image.hpp"
#include "support/run_program.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::read_file;
using zanfo::test::rgb;
using zanfo::test::write_file;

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

std::string url_decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Headless Chromium in a profile of its own, without any network.
zanfo::test::program_result run_chromium(const std::string& chromium, const fs::path& home,
                                         const std::vector<std::string>& extra) {
    std::vector<std::string> args = {
        chromium, "--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
        "--user-data-dir=" + (home / "profile").string(),
        // No network: every request would go to a proxy on the discard port.
        "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=<-loopback>",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-extensions", "--disable-default-apps", "--disable-dev-shm-usage",
        "--hide-scrollbars", "--force-device-scale-factor=1"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The sandbox refuses to start as root; anyone else keeps it.
    if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    const std::string h = home.string();
    return zanfo::test::run_program(
        args, {"HOME=" + h, "XDG_CONFIG_HOME=" + h + "/config", "XDG_CACHE_HOME=" + h + "/cache"},
        240);
}

// Where the browser laid out one element, in pixels of the page.
struct box {
    std::string tag, id, parent, text;
    double x = 0, y = 0, width = 0, height = 0;
};

// Runs in the picture after its last element: every element's box and, for
// a text, what it says, written into the document for --dump-dom to show.
constexpr const char* measure_script = R"(<script><![CDATA[
(function () {
  var rows = [];
  var all = document.documentElement.querySelectorAll('*');
  for (var i = 0; i < all.length; i++) {
    var e = all[i], tag = e.tagName;
    if (tag === 'g' || tag === 'title' || tag === 'script' || tag === 'desc') continue;
    var r = e.getBoundingClientRect(), p = e.parentNode;
    rows.push([tag, e.id || '-', (p && p.id) || '-', r.x.toFixed(2), r.y.toFixed(2),
               r.width.toFixed(2), r.height.toFixed(2),
               tag === 'text' ? encodeURIComponent(e.textContent) : '-'].join(' '));
  }
  var d = document.createElementNS('http://www.w3.org/2000/svg', 'desc');
  d.setAttribute('id', 'measured');
  d.textContent = rows.join(' ; ');
  document.documentElement.appendChild(d);
})();
]]></script>
)";

struct rendered {
    int width = 0, height = 0;
    std::vector<box> boxes;
    zanfo::test::png_image image;
};

int svg_size(const std::string& svg, const std::string& name) {
    const std::size_t at = svg.find(' ' + name + "=\"");
    return at == std::string::npos ? 0 : std::atoi(svg.c_str() + at + name.size() + 3);
}

// The screenshot goes to the build tree under name; the measuring copy stays
// in the test's folder.
void render(const std::string& chromium, const fs::path& svg_path, const std::string& name,
            rendered& page) {
    const std::string svg = read_file(svg_path);
    page.width = svg_size(svg, "width");
    page.height = svg_size(svg, "height");
    ASSERT_EQ(page.width, zanfo::plot::picture_width);
    ASSERT_GT(page.height, 0);
    const fs::path home = fs::current_path();
    const fs::path shots(ZANFO_SCREENSHOT_DIR);
    fs::create_directories(shots);
    const fs::path shot = shots / (name + ".png");
    fs::remove(shot);
    const auto browser = run_chromium(
        chromium, home,
        {"--window-size=" + std::to_string(page.width) + ',' + std::to_string(page.height),
         "--screenshot=" + shot.string(), file_url(fs::absolute(svg_path))});
    ASSERT_FALSE(browser.timed_out) << browser.err;
    ASSERT_TRUE(fs::exists(shot)) << "status " << browser.status << '\n' << browser.err;
    page.image = zanfo::test::read_png(shot);
    ASSERT_EQ(page.image.width, page.width);
    ASSERT_EQ(page.image.height, page.height);

    std::string measured = svg;
    measured.insert(measured.rfind("</svg>"), measure_script);
    write_file("measured.svg", measured);
    const auto dump = run_chromium(
        chromium, home,
        {"--window-size=" + std::to_string(page.width) + ',' + std::to_string(page.height),
         "--dump-dom", file_url(fs::absolute("measured.svg"))});
    ASSERT_FALSE(dump.timed_out) << dump.err;
    const std::string open = "<desc id=\"measured\">";
    const std::size_t from = dump.out.find(open);
    ASSERT_NE(from, std::string::npos) << "the page did not measure itself:\n" << dump.err;
    std::istringstream rows(
        dump.out.substr(from + open.size(), dump.out.find("</desc>", from) - from - open.size()));
    for (std::string row; std::getline(rows, row, ';');) {
        std::istringstream fields(row);
        box b;
        if (fields >> b.tag >> b.id >> b.parent >> b.x >> b.y >> b.width >> b.height >> b.text) {
            b.text = b.text == "-" ? "" : url_decoded(b.text);
            page.boxes.push_back(b);
        }
    }
    ASSERT_GT(page.boxes.size(), 20u);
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

std::string where(const box& b) {
    std::ostringstream s;
    s << '<' << b.tag << " id=" << b.id << " in " << b.parent << "> \"" << b.text << "\" at ("
      << b.x << ", " << b.y << ") size " << b.width << " x " << b.height;
    return s.str();
}

void expect_layout_sound(const rendered& page) {
    constexpr double slack = 0.5;
    for (const box& b : page.boxes) {
        EXPECT_GE(b.x, -slack) << where(b);
        EXPECT_GE(b.y, -slack) << where(b);
        EXPECT_LE(b.x + b.width, page.width + slack) << where(b);
        EXPECT_LE(b.y + b.height, page.height + slack) << where(b);
    }
    std::vector<const box*> texts;
    for (const box& b : page.boxes)
        if (b.tag == "text" && !b.text.empty()) texts.push_back(&b);
    ASSERT_GT(texts.size(), 10u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const box& a = *texts[i];
        // Never squeezed: a text is as wide as its letters make it.
        EXPECT_GT(a.width, 0) << where(a);
        for (std::size_t k = i + 1; k < texts.size(); ++k) {
            const box& b = *texts[k];
            const double across = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
            const double up = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
            EXPECT_FALSE(across > 0.5 && up > 0.5) << where(a) << "\noverlaps " << where(b);
        }
    }
}

std::size_t count_in(const rendered& page, const std::string& tag, const std::string& parent) {
    return static_cast<std::size_t>(
        std::count_if(page.boxes.begin(), page.boxes.end(),
                      [&](const box& b) { return b.tag == tag && b.parent == parent; }));
}

// The band beside the fitted line, in columns free of marks: at least two
// pixels of the band's colours on either side of the line, in the main panel
// and in the residual panel.
void expect_band_shows(const rendered& page, const zanfo::test::run_files& run) {
    const zanfo::plot::picture_layout& layout = run.layout;
    const std::vector<zanfo::plot::plot_point> observations =
        zanfo::test::comparison_points("ZANFO.OUT");
    // The band's fill and its edge are warm, light orange to brown, and so is
    // where the browser blends them with each other or with the line; the
    // background, the grid, the marks and the red line are not.
    const auto is_band = [&](int x, int y) {
        const rgb c = page.image.at(x, y);
        return c.r > 150 && c.g > 90 && c.b < c.g - 20;
    };
    const auto clear_of_marks = [&](double x, double y, bool residual) {
        for (const auto& p : observations) {
            const double px = layout.x_of(p.x);
            const double py = residual ? layout.residual_y_of(p) : layout.y_of(p.y);
            if (std::hypot(px - x, py - y) < 12) return false;
        }
        return true;
    };
    // The band's colour in a column from a pixel row off the line, outwards.
    const auto band_run = [&](int x, double from, int step) {
        int n = 0;
        int y = static_cast<int>(std::round(from));
        while (y > 0 && y < page.height - 1 && !is_band(x, y) && std::abs(y - from) < 4) y += step;
        while (y > 0 && y < page.height - 1 && is_band(x, y)) {
            ++n;
            y += step;
        }
        return n;
    };
    int checked = 0;
    const double low = run.script.diagonal[0].x, high = run.script.diagonal[1].x;
    for (int k = 1; k < 30; ++k) {
        const double v = low + (high - low) * k / 30;
        const double x = layout.x_of(v), y = layout.y_of(v);
        const int column = static_cast<int>(x);
        if (clear_of_marks(column + 0.5, y, false)) {
            EXPECT_GE(band_run(column, y - 1.5, -1), 2) << "above the diagonal at " << v;
            EXPECT_GE(band_run(column, y + 1.5, 1), 2) << "below the diagonal at " << v;
            ++checked;
        }
        const double zero = layout.residual_y_of(0.0);
        if (clear_of_marks(column + 0.5, zero, true)) {
            EXPECT_GE(band_run(column, zero - 1.5, -1), 2) << "above the zero line at " << v;
            EXPECT_GE(band_run(column, zero + 1.5, 1), 2) << "below the zero line at " << v;
            ++checked;
        }
    }
    EXPECT_GE(checked, 10);
}

// Each observation's mark where its values put it, in both panels.
void expect_marks(const rendered& page, const zanfo::test::run_files& run) {
    const std::vector<zanfo::plot::plot_point> observations =
        zanfo::test::comparison_points("ZANFO.OUT");
    const rgb mark = zanfo::test::colour_of(zanfo::plot::point_colour);
    for (const auto& p : observations) {
        for (const double y : {run.layout.y_of(p.y), run.layout.residual_y_of(p)}) {
            const rgb seen =
                page.image.at(static_cast<int>(run.layout.x_of(p.x)), static_cast<int>(y));
            EXPECT_TRUE(is_near(seen, mark, 24)) << p.x << ',' << p.y << ": " << text_of(seen);
        }
    }
}

struct browser_case {
    const char* name;
    // Leaves ZANFO.PLT and ZANFO.OUT of a real run in the current folder.
    void (*make)();
};

void fit_example(const char* file, const char* Nc, const char* No) {
    const auto fit =
        zanfo::test::run_in_process({(fs::path(ZANFO_EXAMPLES_DIR) / file).string(), Nc, No});
    ASSERT_EQ(fit.status, 0) << fit.console;
}

void fit_file(const std::string& name, const std::string& data, const char* No = "1") {
    write_file(name, data);
    const auto fit = zanfo::test::run_binary({name, "2", No}, 600);
    ASSERT_EQ(fit.status, 0) << fit.console << fit.errors;
}

const browser_case browser_cases[] = {
    {"calibration", [] { fit_example("calibration.dat", "2", "2"); }},
    {"reactor", [] { fit_example("reactor.csv", "3", "2"); }},
    {"engine", [] { fit_example("engine.dat", "5", "2"); }},
    {"ten_points", [] { zanfo::test::fit_scattered_line("ten.dat", 10); }},
    {"million_points", [] { fit_file("million.dat", zanfo::test::scattered_line_data(1000000)); }},
    // Every point on the line: the script's band has no width at all.
    {"zero_band",
     [] {
         std::string data;
         for (int i = 0; i < 12; ++i)
             data += std::to_string(2 * i + 1) + ' ' + std::to_string(i) + '\n';
         fit_file("exact.dat", data);
     }},
    // A heading of 120 characters, most of it the data path.
    {"long_title",
     [] {
         const std::string dir = "MEASUREMENTS_OF_THE_SECOND_CAMPAIGN_AT_THE_NORTH_SITE";
         fs::create_directory(dir);
         const std::string name = dir + "/RUN_0042_CALIBRATION_PT100.DAT";
         ASSERT_EQ(std::string("FILE=" + name + ", VARIABLES=2, ORDER=1, TERMS=2").size(), 120u);
         zanfo::test::fit_scattered_line(name, 25);
     }},
    // Too long for three lines: shortened in its middle.
    {"longer_title",
     [] {
         std::string dir = "ARCHIVE";
         for (int i = 0; i < 5; ++i) dir += "/CAMPAIGN_" + std::to_string(i) + std::string(50, 'X');
         fs::create_directories(dir);
         zanfo::test::fit_scattered_line(dir + "/RUN.DAT", 25);
     }},
};

TEST(PlotInBrowser, PicturesAReaderCanRead) {
    const std::string chromium = find_chromium();
    if (chromium.empty())
        GTEST_SKIP() << "the browser chromium is not installed (Debian package chromium; the "
                        "README's test command installs it): the pictures were not looked at";
    for (const browser_case& c : browser_cases) {
        SCOPED_TRACE(c.name);
        const zanfo::test::temp_dir dir;
        c.make();
        if (HasFatalFailure()) return;
        const auto plot = zanfo::test::run_program({ZANFO_PLOT_BINARY}, {}, 300);
        ASSERT_EQ(plot.status, 0) << plot.err;
        rendered page;
        render(chromium, "ZANFO.SVG", c.name, page);
        if (HasFatalFailure()) return;
        const zanfo::test::run_files run = zanfo::test::read_run();

        expect_layout_sound(page);
        const std::size_t drawn = static_cast<std::size_t>(run.points.drawn());
        EXPECT_EQ(drawn, static_cast<std::size_t>(run.points.observations()));
        if (run.points.is_density()) {
            EXPECT_EQ(count_in(page, "circle", "points"), 0u);
            EXPECT_EQ(count_in(page, "circle", "residual-points"), 0u);
            EXPECT_GT(count_in(page, "path", "density"), 0u);
            EXPECT_GT(count_in(page, "path", "residual-density"), 0u);
            // The fitted line over the shading, in its own colour.
            const rgb line = zanfo::test::colour_of(zanfo::plot::diagonal_colour);
            const double v = (run.script.diagonal[0].x + run.script.diagonal[1].x) / 2;
            EXPECT_TRUE(is_near(page.image.at(static_cast<int>(run.layout.x_of(v)),
                                              static_cast<int>(run.layout.y_of(v))),
                                line, 40));
        } else {
            EXPECT_EQ(count_in(page, "circle", "points"), drawn);
            EXPECT_EQ(count_in(page, "circle", "residual-points"), drawn);
            expect_marks(page, run);
            expect_band_shows(page, run);
        }
    }
}

// The README shows docs/calibration.png, a screenshot of docs/calibration.svg,
// which another test holds to the example's picture. Browsers smooth edges a
// little differently from version to version, so nearly every pixel must
// agree, not every one.
TEST(PlotInBrowser, ReadmeScreenshotShowsTheReadmePicture) {
    const std::string chromium = find_chromium();
    if (chromium.empty())
        GTEST_SKIP() << "the browser chromium is not installed (Debian package chromium; the "
                        "README's test command installs it): the README's screenshot was not "
                        "compared with its picture";
    const zanfo::test::temp_dir dir;
    rendered page;
    render(chromium, fs::path(ZANFO_DOCS_DIR) / "calibration.svg", "readme", page);
    if (HasFatalFailure()) return;
    expect_layout_sound(page);
    const zanfo::test::png_image committed =
        zanfo::test::read_png(fs::path(ZANFO_DOCS_DIR) / "calibration.png");
    ASSERT_EQ(committed.width, page.width);
    ASSERT_EQ(committed.height, page.height);
    long differing = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            differing += !is_near(committed.at(x, y), page.image.at(x, y), 48);
    EXPECT_LT(differing, page.width * page.height / 200)
        << "docs/calibration.png is not the screenshot of docs/calibration.svg: copy "
        << ZANFO_SCREENSHOT_DIR << "/readme.png over it";
}

} // namespace
