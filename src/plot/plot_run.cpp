/*
 * Turns the command line into one picture. The script comes first, since it names the comparison
 * file and gives the axes; then the target is checked, the observations are read into the point
 * set and matched against the script, and only after that is the picture written. A step that
 * fails throws plot_failure, which ends as one message and exit status 1. The picture goes into a
 * new file of a random name that takes the target's place, while a device or a pipe is written
 * directly.
 */
#include "plot/plot_run.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <random>
#include <string>
#include <system_error>

#include "base/file_calls.hpp"
#include "base/file_handle.hpp"
#include "base/result_file.hpp"
#include "plot/axis_ticks.hpp"
#include "plot/picture_target.hpp"
#include "plot/plot_failure.hpp"
#include "plot/plot_script.hpp"
#include "plot/point_set.hpp"
#include "plot/same_run.hpp"
#include "plot/svg_picture.hpp"

namespace zanfo::plot {
namespace {

constexpr const char* usage_text =
    "usage: zanfo-plot [PLOTFILE [SVGFILE]]\n"
    "draws the plot script PLOTFILE (default ZANFO.PLT) with the comparison file it\n"
    "names as an SVG picture in SVGFILE (default ZANFO.SVG)\n";

// The flush belongs to the test: fwrite may only fill the buffer, and a full disk would otherwise
// go unnoticed here.
bool write_all(std::FILE* file, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

// A name beside the picture that no one can have planted: a link there
// would otherwise be followed, and its target overwritten.
std::string temporary_name(const std::string& name) {
    std::random_device entropy;
    constexpr char hex[] = "0123456789abcdef";
    std::string part = name + ".part-";
    // Four draws of eight digits each, 32 in all. The lowest four bits come first: a draw of
    // 0x1234abcd adds "dcba4321".
    for (int i = 0; i < 4; ++i) {
        const unsigned bits = entropy();
        for (int k = 0; k < 8; ++k) part += hex[(bits >> (4 * k)) & 15];
    }
    return part;
}

// Opened only when it did not exist, and never through a link.
int create_exclusive(const std::string& name, std::string& part) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        part = temporary_name(name);
        const int fd =
            open_file(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another draw; any other error would most likely come
        // back, so it is returned at once.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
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
    std::string part;
    const int fd = create_exclusive(name, part);
    if (fd < 0) throw plot_failure{"can't write picture " + name};
    // Qualified because the write_all above, which takes a FILE*, hides the one for descriptors.
    const bool written = zanfo::write_all(fd, text.data(), text.size());
    // Closed whether or not the write succeeded, so that the descriptor is not left open on
    // failure.
    const bool closed = close_file(fd);
    // Tested in this order, the old picture is replaced only once the new one is completely
    // written and closed.
    if (!written || !closed || replace_file(part.c_str(), name.c_str()) != 0) {
        std::remove(part.c_str());
        throw plot_failure{"can't write picture " + name};
    }
}

int plot_run(std::span<char* const> args, std::ostream& out, std::ostream& err) {
    if (args.size() > 3) {
        err << usage_text;
        return 1;
    }
    try {
        if (args.size() == 2 &&
            (std::string_view(args[1]) == "--help" || std::string_view(args[1]) == "-h")) {
            out << usage_text;
            if (!out.flush()) throw plot_failure{"can't write standard output"};
            return 0;
        }
        const std::filesystem::path script_path = args.size() > 1 ? args[1] : "ZANFO.PLT";
        const std::filesystem::path picture_path = args.size() > 2 ? args[2] : "ZANFO.SVG";
        const plot_script script = read_plot_script(script_path);
        // Relative to the script's folder, not the current one: "runs/ZANFO.PLT" naming "A.CSV"
        // gives "runs/A.CSV". An absolute name replaces the folder altogether.
        const std::filesystem::path comparison_path =
            script_path.parent_path() / script.comparison_name;
        check_picture_target(picture_path, script, script_path, comparison_path);
        // The axes are fixed before any observation is read: a data range of 0 to 100 becomes -4
        // to 104, and points beyond that are counted as left out.
        point_set points(padded_axis(script.data), padded_axis(script.fitted),
                         band_half_width(script));
        read_comparison(comparison_path, points);
        check_same_run(script, script_path, points, comparison_path);
        write_picture(picture_path, svg_picture(script, points));
        out << "wrote " << picture_path.string() << ": " << points.observations()
            << (points.observations() == 1 ? " point" : " points")
            << (points.is_density() ? " as a density" : ", each marked");
        if (points.left_out() > 0) out << ", " << points.left_out() << " not drawn";
        out << '\n';
        // The picture stands, but a report that was lost is no success.
        if (!out.flush()) throw plot_failure{"can't write standard output"};
        return 0;
    } catch (const plot_failure& failure) {
        err << "zanfo-plot: " << failure.message << '\n';
    } catch (const std::bad_alloc&) {
        err << "zanfo-plot: out of memory\n";
    }
    return 1;
}

} // namespace zanfo::plot
