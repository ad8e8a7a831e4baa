// What one reading does to the fit: files with a missing-value code
// written as a number, a lost decimal point, a count or a total read as a
// point. Each names its line and value, the same on every thread count and
// piece size; its figure is the rms of the fit run again with those lines
// starred, after which nothing is said. Clean data of the other tables and
// a thousand random clean files say nothing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/fit_cases.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace test = zanfo::test;
using test::lines_of;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The lines of standard error that say what leaving lines out does.
std::vector<std::string> influence_lines(const std::string& errors) {
    std::vector<std::string> found;
    for (const std::string& line : lines_of(errors))
        if (has(line, " the rms would be ")) found.push_back(line);
    return found;
}

std::string number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A file of Nc columns: Y a smooth function of X plus seeded noise, with
// the lines listed replaced (line numbers from 1, counting any heading).
struct file_plan {
    int lines = 60;
    int Nc = 2;
    double noise = 0.5;
    std::vector<std::string> heading;                  // comment lines on top
    std::vector<std::pair<int, std::string>> replaced; // line, text
    std::vector<std::string> footing;
    unsigned long long seed = 1;
};

std::string data_line(int i, int Nc, test::noise& noise, double size) {
    std::string text;
    double X[4];
    for (int v = 0; v < Nc - 1; ++v) X[v] = 1.0 + 0.1 * i + 0.37 * v * ((i * (v + 3)) % 7);
    double Y = 2.0;
    for (int v = 0; v < Nc - 1; ++v) Y += (0.5 + v) * X[v];
    Y += noise(size);
    text = number("%.4f", Y);
    for (int v = 0; v < Nc - 1; ++v) text += " " + number("%.3f", X[v]);
    return text;
}

std::string file_text(const file_plan& plan) {
    test::noise noise(plan.seed);
    std::string text;
    int line = 0;
    for (const std::string& h : plan.heading) {
        text += h + "\n";
        ++line;
    }
    for (int i = 1; i <= plan.lines; ++i) {
        ++line;
        std::string content = data_line(i, plan.Nc, noise, plan.noise);
        for (const auto& [at, replacement] : plan.replaced)
            if (at == line) content = replacement;
        text += content + "\n";
    }
    for (const std::string& f : plan.footing) text += f + "\n";
    return text;
}

std::string starred(const std::string& text, const std::vector<int>& lines) {
    std::string out;
    int n = 0;
    for (const std::string& line : lines_of(text)) {
        ++n;
        bool star = false;
        for (const int l : lines) star = star || l == n;
        out += (star ? "*" : "") + line + "\n";
    }
    return out;
}

struct influence_case {
    const char* name;
    std::function<std::string()> data;
    int Nc;
    int No;
    std::vector<int> lines;   // the lines named, in order
    const char* begins;       // the finding's start after "zanfo: "
    const char* says;         // and a part of what it says
    bool exact_figure = true; // the rms without the lines is given as a figure, not a bound
};

std::vector<influence_case> influence_cases() {
    const auto plan = [](file_plan p) { return [p] { return file_text(p); }; };
    std::vector<influence_case> cases;
    {
        // Daily temperatures whose heading says what -9999 means.
        file_plan p;
        p.lines = 300;
        p.noise = 1.6;
        p.heading = {"* daily mean temperature, station 4", "* -9999 = missing"};
        p.replaced = {{9, "-9999 1.700"}, {15, "-9999 2.300"}, {23, "-9999 3.100"}};
        cases.push_back({"a code the heading names",
                         plan(p),
                         2,
                         1,
                         {9, 15, 23},
                         "line 9: Y is -9999, far outside the other values",
                         "and lines 15 and 23 that hold the same value, the rms would be "});
        cases.back().says = "the comment on line 2 names -9999 as missing";
    }
    {
        file_plan p;
        p.replaced = {{31, "-999 4.100"}};
        cases.push_back({"-999 once",
                         plan(p),
                         2,
                         1,
                         {31},
                         "line 31: Y is -999, far outside",
                         "a missing-value code?"});
    }
    {
        file_plan p;
        p.replaced = {{12, "9999.99 2.200"}};
        cases.push_back({"9999.99",
                         plan(p),
                         2,
                         2,
                         {12},
                         "line 12: Y is 9999.99, far outside",
                         "a missing-value code?"});
    }
    {
        // A netCDF fill value: so large that the rest of the fit is lost
        // below its rounding, and the rms without it only bounded.
        file_plan p;
        p.heading = {"* _FillValue = 9.96921e+36"};
        p.replaced = {{40, "9.96921e+36 4.000"}};
        cases.push_back({"netCDF fill value",
                         plan(p),
                         2,
                         1,
                         {40},
                         "line 40: Y is 9.96921E36, far outside",
                         "names 9.96921E36 as missing",
                         false});
    }
    {
        file_plan p;
        p.heading = {"* NULL . -999.25 : NULL VALUE"};
        p.replaced = {{20, "-999.25 2.900"}, {21, "-999.25 3.000"}};
        cases.push_back({"well-log null value",
                         plan(p),
                         2,
                         1,
                         {20, 21},
                         "line 20: Y is -999.25, far outside",
                         "names -999.25 as missing"});
    }
    {
        file_plan p;
        p.replaced = {{5, "9.91E+37 1.500"}, {44, "9.91E+37 5.400"}};
        cases.push_back({"an instrument's not-a-number",
                         plan(p),
                         2,
                         1,
                         {5, 44},
                         "line 5: Y is 9.91E37, far outside",
                         "a missing-value code?",
                         false});
    }
    {
        file_plan p;
        p.Nc = 3;
        p.lines = 80;
        p.replaced = {{33, "-9999 -9999 -9999"}};
        // Far out in X the line draws the plane to itself: the rms without
        // it is known only to within the rounding of its leverage.
        cases.push_back({"a whole row of -9999",
                         plan(p),
                         3,
                         1,
                         {33},
                         "line 33: X1 is -9999 (and so are Y and X2), far outside",
                         "a missing-value code?",
                         false});
    }
    {
        file_plan p;
        p.lines = 300000;
        p.replaced = {{200001, "-9999 7.000"}};
        cases.push_back({"one -9999 deep in a long file",
                         plan(p),
                         2,
                         1,
                         {200001},
                         "line 200001: Y is -9999",
                         "a missing-value code?"});
    }
    {
        // 2826 for 2.826: a decimal point lost.
        file_plan p;
        p.lines = 40;
        p.noise = 0.02;
        p.replaced = {{14, "2826 2.400"}};
        cases.push_back({"a lost decimal point in Y",
                         plan(p),
                         2,
                         1,
                         {14},
                         "line 14: Y is 2826, far outside the other values",
                         "a decimal point lost, or a line that is not data?"});
    }
    {
        file_plan p;
        p.lines = 40;
        p.noise = 0.05;
        p.replaced = {{20, "9.1000 1053"}};
        cases.push_back({"a lost decimal point in X",
                         plan(p),
                         2,
                         1,
                         {20},
                         "line 20: X is 1053, far outside the other values",
                         "a decimal point lost, or a line that is not data?"});
    }
    {
        // A line cut by a power loss: "31.83,12.7" as far as "31.83,1".
        const auto cut = [] {
            std::string text;
            test::noise noise(5);
            for (int i = 1; i <= 50; ++i) {
                const double x = 10.0 + 0.1 * i;
                if (i == 50) {
                    text += "31.83,1\n";
                    break;
                }
                text += number("%.2f", 2.5 * x + noise(0.05)) + "," + number("%.1f", x) + "\n";
            }
            return text;
        };
        cases.push_back({"a line cut by a power loss",
                         cut,
                         2,
                         1,
                         {50},
                         "line 50: X is 1, far outside the other values",
                         "a decimal point lost, or a line that is not data?"});
    }
    {
        // A FORTRAN count line, read as a point.
        file_plan p;
        p.noise = 0.01;
        p.heading = {"   20    2"};
        p.lines = 20;
        const auto scaled = [p] {
            std::string text;
            test::noise noise(3);
            text += p.heading[0] + "\n";
            for (int i = 1; i <= p.lines; ++i)
                text += number("%.4f", 0.1 + 0.01 * i + noise(0.001)) + " " +
                        number("%.1f", 0.5 * i) + "\n";
            return text;
        };
        cases.push_back({"a FORTRAN count line",
                         scaled,
                         2,
                         1,
                         {1},
                         "line 1: Y is 20, far outside the other values",
                         "a decimal point lost, or a line that is not data?"});
    }
    {
        // A digit lost inside the range: 5 for 75, at no column's extreme,
        // found by its residual.
        const auto inside = [] {
            std::string text;
            test::noise noise(13);
            for (int i = 1; i <= 40; ++i) {
                const double x = i;
                const double y = i == 30 ? 5.0 : 2.5 * x + noise(0.1);
                text += number("%.2f", y) + " " + number("%.0f", x) + "\n";
            }
            return text;
        };
        cases.push_back({"a digit lost inside the range",
                         inside,
                         2,
                         1,
                         {30},
                         "line 30: Y is 5, far from the fit of the other lines",
                         "a line that is not data, or a value misread?"});
    }
    {
        // A spreadsheet's totals row at the bottom.
        const auto totals = [] {
            std::string text;
            test::noise noise(9);
            double sy = 0.0;
            double sx = 0.0;
            for (int i = 1; i <= 40; ++i) {
                const double x = 0.5 * i;
                const double y = 3.0 + 0.8 * x + noise(0.2);
                sy += y;
                sx += x;
                text += number("%.2f", y) + "," + number("%.1f", x) + "\n";
            }
            return text + number("%.2f", sy) + "," + number("%.1f", sx) + "\n";
        };
        cases.push_back(
            {"a totals row", totals, 2, 1, {41}, "line 41: Y is ", "far outside the other values"});
    }
    return cases;
}

TEST(Influence, ANamedReadingGoesOnceItsLinesAreStarred) {
    for (const influence_case& c : influence_cases()) {
        SCOPED_TRACE(c.name);
        test::temp_dir dir;
        const std::string text = c.data();
        test::write_file("data.dat", text);
        const std::vector<std::string> args{"data.dat", std::to_string(c.Nc), std::to_string(c.No)};
        const auto run = test::run_in_process(args);
        ASSERT_EQ(run.status, 0) << run.console << run.errors;
        const std::vector<std::string> found = influence_lines(run.errors);
        ASSERT_EQ(found.size(), 1u) << run.errors;
        const std::string& finding = found[0];
        EXPECT_EQ(finding.rfind(std::string("zanfo: ") + c.begins, 0), 0u) << finding;
        EXPECT_TRUE(has(finding, c.says)) << finding;
        EXPECT_TRUE(has(finding, c.lines.size() == 1 ? "Star that line (put * in column 1)"
                                                     : "Star those lines (put * in column 1)"))
            << finding;
        // The current rms is the console's.
        const double rms = test::summary_value(run.console, "error: rms");
        const auto instead = finding.find(" instead of ");
        ASSERT_NE(instead, std::string::npos);
        EXPECT_NEAR(std::strtod(finding.c_str() + instead + 12, nullptr), rms, 5e-6 * rms);
        // The same words on one thread, and on three in small pieces.
        for (const zanfo::fit_options options :
             {zanfo::fit_options{1, 0},
              zanfo::fit_options{3, text.size() > 1000000 ? 65536u : 7u}}) {
            const auto other = test::run_in_process(args, options);
            EXPECT_EQ(other.errors, run.errors) << options.threads << " threads";
        }
        // Starred, the lines are no longer data: the rms is the figure said,
        // and nothing more is said of them.
        test::write_file("data.dat", starred(text, c.lines));
        const auto again = test::run_in_process(args);
        ASSERT_EQ(again.status, 0) << again.console << again.errors;
        EXPECT_TRUE(influence_lines(again.errors).empty()) << again.errors;
        const double after = test::summary_value(again.console, "error: rms");
        const auto would = finding.find(" the rms would be ");
        const std::string figure = finding.substr(would + 18);
        if (c.exact_figure) {
            ASSERT_NE(figure.rfind("at most ", 0), 0u) << finding;
            EXPECT_NEAR(std::strtod(figure.c_str(), nullptr), after, 5e-6 * after) << finding;
        } else {
            ASSERT_EQ(figure.rfind("at most ", 0), 0u) << finding;
            EXPECT_LE(after, std::strtod(figure.c_str() + 8, nullptr)) << finding;
        }
    }
}

// The data of the other tables, which read as their writers meant.
struct clean_case {
    test::data_set data;
    int No;
};

std::vector<clean_case> clean_cases() {
    std::vector<clean_case> cases;
    for (const auto& [file, Nc] : std::vector<std::pair<const char*, int>>{
             {"calibration.dat", 2}, {"reactor.csv", 3}, {"engine.dat", 5}})
        for (int No = 0; No <= 3; ++No) cases.push_back({test::example_set(file, Nc), No});
    for (const auto& [name, No] : std::vector<std::pair<const char*, int>>{{"Norris", 1},
                                                                           {"Pontius", 2},
                                                                           {"Filip", 10},
                                                                           {"Wampler1", 5},
                                                                           {"Wampler2", 5},
                                                                           {"Wampler3", 5},
                                                                           {"Wampler4", 5},
                                                                           {"Wampler5", 5}})
        for (const int order : {1, No}) cases.push_back({test::reference_set(name), order});
    for (const auto& set :
         {test::years, test::spreadsheet_dates, test::julian_dates, test::unit_interval,
          test::symmetric_interval, test::constant_X2, test::radius_and_diameter,
          test::inches_and_centimetres, test::celsius_and_fahrenheit, test::three_levels,
          test::oscillator, test::wavelengths, test::nanoseconds, test::tiny_Y})
        for (int No = 0; No <= 3; ++No) cases.push_back({set(), No});
    // The golden cases, as their args give them.
    for (const auto& entry : std::filesystem::directory_iterator(ZANFO_CASES_DIR)) {
        const std::vector<std::string> args = lines_of(test::read_file(entry.path() / "args"));
        cases.push_back({{entry.path().filename().string(), std::stoi(args.at(1)),
                          test::read_file(entry.path() / args.at(0))},
                         std::stoi(args.at(2))});
    }
    // What numpy and R write, on a curve with a little noise.
    std::string numpy;
    std::string r_csv;
    test::noise noise(11);
    for (int i = 0; i < 200; ++i) {
        const double x = 0.05 * i;
        const double y = 1.5 + std::sin(x) + noise(0.05);
        numpy += number("%.18e", y) + " " + number("%.18e", x) + "\n";
        r_csv += number("%.15g", y) + "," + number("%.15g", x) + "\n";
    }
    for (int No = 1; No <= 4; ++No) {
        cases.push_back({{"numpy savetxt", 2, numpy}, No});
        cases.push_back({{"R write.csv", 2, r_csv}, No});
    }
    return cases;
}

TEST(Influence, CleanDataOfTheOtherTablesSayNothing) {
    for (const clean_case& c : clean_cases()) {
        SCOPED_TRACE(c.data.name + " order " + std::to_string(c.No));
        test::temp_dir dir;
        test::write_file("data.dat", c.data.text);
        const auto run =
            test::run_in_process({"data.dat", std::to_string(c.data.Nc), std::to_string(c.No)});
        EXPECT_TRUE(influence_lines(run.errors).empty()) << run.errors;
    }
}

// Random files as clean data come: noise uniform, nearly normal or heavy
// enough to matter, Y rounded to few digits or not, X on a grid, random or
// in repeated settings.
TEST(Influence, AThousandRandomCleanFilesSayNothing) {
    test::noise pick(2027);
    const auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * (pick(0.5) + 0.5); };
    test::temp_dir dir;
    int said = 0;
    int fitted = 0;
    for (int file = 0; file < 1000; ++file) {
        const int Nc = 2 + static_cast<int>(uniform(0, 4));
        const int No = static_cast<int>(uniform(0, Nc == 2 ? 5 : 3));
        int terms = 1;
        for (int i = 1; i <= Nc - 1; ++i) terms = terms * (No + i) / i;
        const int points = terms + 5 + static_cast<int>(uniform(0, 200));
        const int noise_kind = static_cast<int>(uniform(0, 3));
        const int x_kind = static_cast<int>(uniform(0, 3));
        const bool rounded = uniform(0, 1) < 0.3;
        const double scale = std::pow(10.0, uniform(-3, 3));
        std::array<double, 5> coef{};
        for (double& a : coef) a = uniform(-2, 2);
        std::string text;
        for (int i = 0; i < points; ++i) {
            double X[4];
            for (int v = 0; v < Nc - 1; ++v)
                X[v] = x_kind == 0   ? std::fmod(0.1 * i * (1.0 + 0.618 * v), 7.0)
                       : x_kind == 1 ? uniform(-5, 5)
                                     : std::floor(uniform(0, 4)) * 1.5;
            double Y = coef[0];
            for (int v = 0; v < Nc - 1; ++v)
                Y += coef[static_cast<std::size_t>(v + 1)] * X[v] +
                     0.1 * coef[static_cast<std::size_t>((v + 2) % 5)] * X[v] * X[v];
            double e = noise_kind == 0   ? uniform(-1, 1)
                       : noise_kind == 1 ? uniform(-1, 1) + uniform(-1, 1) + uniform(-1, 1)
                                         : std::tan(uniform(-1.2, 1.2)); // tails to 2.6
            Y = Y * scale + 0.1 * scale * e;
            std::string line = number(rounded ? "%.2f" : "%.6g", Y);
            for (int v = 0; v < Nc - 1; ++v) line += " " + number("%.6g", X[v]);
            text += line + "\n";
        }
        test::write_file("data.dat", text);
        const auto run = test::run_in_process({"data.dat", std::to_string(Nc), std::to_string(No)});
        fitted += run.status == 0 ? 1 : 0;
        const auto found = influence_lines(run.errors);
        if (!found.empty()) {
            ++said;
            ADD_FAILURE() << "file " << file << " (Nc " << Nc << ", order " << No
                          << "): " << found[0] << "\n"
                          << text;
        }
        if (said > 3) break;
    }
    // Most are fits: a file that does not fit says nothing of its lines.
    EXPECT_GT(fitted, 900);
}

} // namespace
