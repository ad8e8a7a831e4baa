#include "plot/plot_run.hpp"

#include <cstdio>
#include <new>
#include <string>
#include <system_error>

#include "base/file_handle.hpp"
#include "plot/plot_failure.hpp"
#include "plot/plot_script.hpp"
#include "plot/point_set.hpp"
#include "plot/svg_picture.hpp"

namespace zanfo::plot {
namespace {

constexpr const char* usage_text =
    "usage: zanfo-plot [PLOTFILE [SVGFILE]]\n"
    "draws the plot script PLOTFILE (default ZANFO.PLT) with the comparison file it\n"
    "names as an SVG picture in SVGFILE (default ZANFO.SVG)\n";

bool write_all(std::FILE* file, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

} // namespace

void write_picture(const std::filesystem::path& path, std::string_view text) {
    const std::string name = path.string();
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A device or a pipe (/dev/stdout) cannot be replaced, and must not be.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        if (std::filesystem::is_directory(status))
            throw plot_failure{"can't write picture " + name};
        file_handle file(std::fopen(name.c_str(), "wb"));
        if (!file || !write_all(file.get(), text))
            throw plot_failure{"can't write picture " + name};
        if (std::fclose(file.release()) != 0) throw plot_failure{"can't write picture " + name};
        return;
    }
    const std::string part = name + ".part";
    file_handle file(std::fopen(part.c_str(), "wb"));
    if (!file) throw plot_failure{"can't write picture " + name};
    const bool written = write_all(file.get(), text);
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed || std::rename(part.c_str(), name.c_str()) != 0) {
        std::remove(part.c_str());
        throw plot_failure{"can't write picture " + name};
    }
}

int plot_run(std::span<char* const> args, std::ostream& out, std::ostream& err) {
    if (args.size() == 2 &&
        (std::string_view(args[1]) == "--help" || std::string_view(args[1]) == "-h")) {
        out << usage_text;
        return 0;
    }
    if (args.size() > 3) {
        err << usage_text;
        return 1;
    }
    const std::filesystem::path script_path = args.size() > 1 ? args[1] : "ZANFO.PLT";
    const std::filesystem::path picture_path = args.size() > 2 ? args[2] : "ZANFO.SVG";
    try {
        const plot_script script = read_plot_script(script_path);
        point_set points(script.data, script.fitted);
        read_comparison(script_path.parent_path() / script.comparison_name, points);
        write_picture(picture_path, svg_picture(script, points));
        out << "wrote " << picture_path.string() << ": " << points.observations()
            << (points.observations() == 1 ? " point" : " points")
            << (points.is_density() ? " as a density" : ", each marked");
        if (points.left_out() > 0) out << ", " << points.left_out() << " not drawn";
        out << '\n';
        return 0;
    } catch (const plot_failure& failure) {
        err << "zanfo-plot: " << failure.message << '\n';
    } catch (const std::bad_alloc&) {
        err << "zanfo-plot: out of memory\n";
    }
    return 1;
}

} // namespace zanfo::plot
