/*
 * Reads a plot script into a plot_script, strictly by line number. read_plot_script loads the file
 * under a size limit and hands the text to parse_plot_script, which cuts it into lines and takes
 * each wanted line through script_lines_view; that class turns a missing or malformed line into a
 * plot_failure naming the file and line. While parsing, lines are views into the loaded text, so
 * whatever the result keeps is copied into its own strings. The run's heading stands in the script
 * twice, and both must agree.
 */
#include "plot/plot_script.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <system_error>
#include <vector>

#include "base/file_handle.hpp"
#include "base/plot_script_lines.hpp"
#include "input/scan_number.hpp"
#include "plot/plot_failure.hpp"

namespace zanfo::plot {
namespace {

// A script is 54 short lines and the data path; anything this large is not one.
constexpr std::size_t max_script_size = std::size_t{1} << 20;
constexpr const char* script_expected = "a plot script of 54 lines";
// The message spells the number out, so a change of plot_lines::count has to stop the build here.
static_assert(plot_lines::count == 54);

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// The script's lines with "\n" or "\r\n" ends.
std::vector<std::string_view> split_lines(std::string_view text) {
    // A line end at the very end of the text starts no further line: "a\nb\n" gives two lines, and
    // so does "a\nb". The views point into text, which must outlive them.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool parse_count(std::string_view text, long& value) {
    // from_chars would take a minus sign, so the first character must be a digit. A number too
    // large for a long fails through ec, and "12x" because its end is not reached.
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

bool parse_real(std::string_view text, double& value) {
    if (text.starts_with('+')) return false; // "%G" writes no plus sign
    const std::optional<double> scanned = scan_real(text);
    if (scanned) value = *scanned;
    return scanned.has_value();
}

// "PATH<k0>N<k1>N<k2>N": the path may hold anything, even the keys, so the
// numbers are taken from the end.
bool parse_heading(std::string_view text, const std::array<std::string_view, 3>& keys,
                   fit_heading& fit) {
    // For "A, order=1.DAT, variables=3, order=2, terms=10" the last ", variables=" is the split:
    // the path is "A, order=1.DAT" and the numbers are 3, 2 and 10. A search from the front could
    // stop inside the path.
    const std::size_t at = text.rfind(keys[0]);
    if (at == std::string_view::npos) return false;
    std::string_view rest = text.substr(at + keys[0].size());
    // In the order of keys: the number after keys[k] goes to values[k].
    std::array<long*, 3> values{&fit.Nc, &fit.No, &fit.terms};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (k > 0) {
            if (!rest.starts_with(keys[k])) return false;
            rest.remove_prefix(keys[k].size());
        }
        // A number ends where the next key begins. The last one takes all that is left, so
        // trailing text makes parse_count refuse the line.
        const std::size_t end = k + 1 < keys.size() ? rest.find(keys[k + 1]) : rest.size();
        if (end == std::string_view::npos || !parse_count(rest.substr(0, end), *values[k]))
            return false;
        rest.remove_prefix(end);
    }
    // Set last: on failure the path is untouched, though some of the numbers may already be filled
    // in.
    fit.data_path = plot_lines::path_of(text.substr(0, at));
    return true;
}

// Line numbers count from 1, as an editor shows them.
class script_lines_view {
  public:
    // Holds views of both arguments, so the text and the name must live as long as this object.
    script_lines_view(std::string_view text, std::string_view name)
        : lines_(split_lines(text)), name_(name) {}

    // number must be at least 1. The length of the script is not tested beforehand: a short file
    // fails at the first missing line that is asked for.
    std::string_view line(int number) const {
        if (static_cast<std::size_t>(number) > lines_.size()) {
            fail_at(name_, static_cast<std::int64_t>(number), script_expected,
                    "the end of the file");
        }
        return lines_[static_cast<std::size_t>(number) - 1];
    }

    [[noreturn]] void fail(int number, std::string_view expected) const {
        fail_at(name_, static_cast<std::int64_t>(number), expected, quoted_line(line(number)));
    }

    // Blanks around the line are ignored, but the text itself must match exactly: " DATA " passes,
    // "data" does not.
    void expect(int number, std::string_view text) const {
        if (trim(line(number)) != text) fail(number, expected_literal(text));
    }

    plot_point point(int number, std::string_view what) const {
        plot_point p;
        if (!parse_point(line(number), p)) fail(number, what);
        return p;
    }

    // The line is read as a point whose x is the low end and y the high end: "1 3" and "3 3" pass,
    // "3 1" fails.
    value_range range(int number, std::string_view what) const {
        const plot_point p = point(number, what);
        // A range of no width is the picture of a run whose values agree to
        // their six digits, a constant Y among them.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !(p.x <= p.y)) fail(number, what);
        return {p.x, p.y};
    }

  private:
    static std::string expected_literal(std::string_view text) {
        std::string quoted = "\"";
        quoted += text;
        quoted += '"';
        return quoted;
    }

    std::vector<std::string_view> lines_;
    std::string_view name_;
};

// The script escapes the percent sign of its label as ";%".
std::string label_text(std::string_view text) {
    std::string label;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a semicolon directly before a percent sign is dropped: "5;%" becomes "5%", while
        // "a;b" and a semicolon at the end stay.
        if (text[i] == ';' && i + 1 < text.size() && text[i + 1] == '%') continue;
        label += text[i];
    }
    return label;
}

constexpr std::string_view plotter_prefix = "VESKO ";
constexpr std::string_view title_marker = ": data file=";
constexpr std::string_view heading_prefix = "FILE=";
constexpr const char* range_expected = "two numbers, the lowest value first";
constexpr const char* point_expected = "a point: two numbers separated by a blank";

} // namespace

bool parse_point(std::string_view line, plot_point& point) {
    line = trim(line);
    std::size_t gap = 0;
    while (gap < line.size() && !is_blank(line[gap])) ++gap;
    // No blank means a single number. As the line is trimmed, a blank found here has more text
    // after it, so the second number is never empty. point.x may be set even when the second
    // number fails.
    if (gap == line.size()) return false;
    return parse_real(line.substr(0, gap), point.x) && parse_real(trim(line.substr(gap)), point.y);
}

plot_script parse_plot_script(std::string_view text, std::string_view name) {
    const script_lines_view lines(text, name);
    plot_script script;

    namespace at = plot_lines;
    const std::string_view first = lines.line(at::heading);
    const char* title_expected =
        "the heading \"VESKO ZANFO/version: data file=PATH, variables=N, order=N, terms=N\"";
    // The first marker, since the path after it may contain the same text.
    const std::size_t marker = first.find(title_marker);
    if (!first.starts_with("VESKO ZANFO/") || marker == std::string_view::npos)
        lines.fail(at::heading, title_expected);
    fit_heading fit;
    if (!parse_heading(first.substr(marker + title_marker.size()),
                       {", variables=", ", order=", ", terms="}, fit))
        lines.fail(at::heading, title_expected);
    script.title = std::string(first.substr(plotter_prefix.size()));

    const std::string_view version = lines.line(at::version);
    if (!version.starts_with("\">^") || version.size() < 4 || !version.ends_with('"'))
        lines.fail(at::version, "the version text \">^ZANFO/version\"");
    // Drops the three characters in front and the closing quote: of the 11 characters of
    // "">^ZANFO/x"" the 7 of "ZANFO/x" remain.
    script.version = std::string(version.substr(3, version.size() - 4));

    const std::string_view heading = lines.line(at::fit_heading);
    if (!heading.starts_with(heading_prefix) ||
        !parse_heading(heading.substr(heading_prefix.size()),
                       {", VARIABLES=", ", ORDER=", ", TERMS="}, script.fit))
        lines.fail(at::fit_heading, "the heading \"FILE=PATH, VARIABLES=N, ORDER=N, TERMS=N\"");
    // Compares the path and all three numbers, so a script pieced together from two different runs
    // is refused.
    if (!(script.fit == fit))
        lines.fail(at::fit_heading, "the same file, variables, order and terms as line " +
                                        std::to_string(at::heading));
    script.heading = std::string(heading);

    // The fixed words show that the lines stand where their numbers say, before the values after
    // them are believed.
    lines.expect(at::data_word, "DATA");
    script.data = lines.range(at::data_range, range_expected);
    lines.expect(at::fitted_word, "CURVE-FIT");
    script.fitted = lines.range(at::fitted_range, range_expected);
    script.exact_label = label_text(lines.line(at::exact_label));
    script.band_label = label_text(lines.line(at::band_label));
    lines.expect(at::newfile_word, "NEWFILE");
    script.comparison_name = std::string(trim(lines.line(at::comparison_name)));
    // An empty name would make the joined path the script's folder itself.
    if (script.comparison_name.empty())
        lines.fail(at::comparison_name, "the name of the comparison file");

    lines.expect(at::diagonal_count, "2 2 1");
    // Ties the array to the line layout, so that the loop below can neither overrun it nor leave
    // points unset.
    static_assert(std::tuple_size_v<decltype(script.diagonal)> == at::diagonal_points);
    for (int i = 0; i < at::diagonal_points; ++i)
        script.diagonal[static_cast<std::size_t>(i)] =
            lines.point(at::diagonal + i, point_expected);
    lines.expect(at::band_count, "7 1 1");
    static_assert(std::tuple_size_v<decltype(script.band)> == at::band_points);
    for (int i = 0; i < at::band_points; ++i)
        script.band[static_cast<std::size_t>(i)] = lines.point(at::band + i, point_expected);
    return script;
}

double band_half_width(const plot_script& script) {
    // Vertices at x = 2 and x = 5 give 3, in either order. An infinite or undefined difference
    // becomes 0, so callers get a finite number.
    const double d = std::fabs(script.band[1].x - script.band[0].x);
    return std::isfinite(d) ? d : 0.0;
}

plot_script read_plot_script(const std::filesystem::path& path) {
    const std::string name = path.string();
    // With ec the test does not throw: a path that cannot be examined counts as no regular file
    // and gets the same message.
    std::error_code ec;
    // A FIFO would block the read, and a directory opens on some systems.
    if (!std::filesystem::is_regular_file(path, ec))
        throw plot_failure{"can't open plot script " + name};
    file_handle file(std::fopen(name.c_str(), "rb"));
    if (!file) throw plot_failure{"can't open plot script " + name};
    // One byte more than the limit, so that a single read tells a file of exactly the limit, which
    // passes, from a larger one.
    std::string text(max_script_size + 1, '\0');
    const std::size_t size = std::fread(text.data(), 1, text.size(), file.get());
    // A short count can mean the end of the file or an error; only ferror tells them apart.
    if (std::ferror(file.get())) throw plot_failure{"can't read plot script " + name};
    if (size > max_script_size) fail_at(name, 0, script_expected, "a file of more than 1 MiB");
    // Cuts off the unused NUL bytes, which would otherwise be parsed as part of the script.
    text.resize(size);
    return parse_plot_script(text, name);
}

} // namespace zanfo::plot
