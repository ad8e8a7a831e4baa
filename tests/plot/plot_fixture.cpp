/*
 * Prepares the files the viewer reads and runs the viewer inside the test process, so that its
 * status and both output streams can be compared. The fitting helper leaves a script and a
 * comparison file in the current directory; run_plot then draws them, and read_run reads them into
 * the same structures and layout. The functions share no variables: what passes from one to the
 * next lies in that directory.
 */
#include "plot/plot_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "plot/axis_ticks.hpp"
#include "plot/plot_run.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace zanfo::test {

std::string scattered_line_data(int points) {
    std::string text = "* a line with scatter\n";
    for (int i = 0; i < points; ++i) {
        // Needs at least 2 points, since the divisor is points - 1.
        const double x = 100.0 * i / (points - 1);
        // The remainder runs from 0 to 10, so the scatter stays within 8.5 either way and is the
        // same in every run: i = 3 gives 111 % 11 - 5 = -4, thus -6.8.
        const double scatter = ((i * 37) % 11 - 5) * 1.7;
        text += std::to_string(x * 0.9 + 4 + scatter) + ' ' + std::to_string(x) + '\n';
    }
    return text;
}

void fit_scattered_line(const std::string& name, int points) {
    write_file(name, scattered_line_data(points));
    const run_result fit = run_in_process({name, "2", "1"});
    ASSERT_EQ(fit.status, 0) << fit.console;
}

plot_result run_plot(const std::vector<std::string>& args) {
    std::vector<std::string> words{"zanfo-plot"};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers refer to the strings in words, which must not grow from here on.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    std::ostringstream out, err;
    plot_result result;
    result.status = plot::plot_run(argv, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

run_files read_run(const std::string& script_path) {
    const plot::plot_script script = plot::read_plot_script(script_path);
    plot::point_set points(plot::padded_axis(script.data), plot::padded_axis(script.fitted),
                           plot::band_half_width(script));
    plot::read_comparison(std::filesystem::path(script_path).parent_path() / script.comparison_name,
                          points);
    const plot::picture_layout layout = plot::layout_of(script, points);
    return {script, points, layout};
}

std::size_t temporary_files() {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        n += entry.path().filename().string().find(".part-") != std::string::npos;
    return n;
}

std::vector<plot::plot_point> comparison_points(const std::string& path) {
    std::istringstream in(read_file(path));
    std::string line;
    std::getline(in, line); // the header
    std::vector<plot::plot_point> points;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        points.push_back({std::strtod(line.substr(0, comma).c_str(), nullptr),
                          std::strtod(line.substr(comma + 1).c_str(), nullptr)});
    }
    return points;
}

} // namespace zanfo::test
