#include "plot/picture_target.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/file_identity.hpp"
#include "base/plot_script_lines.hpp"
#include "plot/plot_failure.hpp"

namespace zanfo::plot {
namespace {

// At most this many names are tried for the data file, however many
// folders on the way hold names that differ only in case.
constexpr std::size_t max_data_candidates = 64;

// The file's name, and the picture's after it when that is another name for it.
std::string victim_text(const std::filesystem::path& victim, const std::filesystem::path& picture) {
    std::string text = victim.string();
    if (victim.lexically_normal() != picture.lexically_normal())
        text += ": " + picture.string() + " leads to it";
    return text;
}

// The files that the data path the script names can be. The fitter prints
// the path with a to z in upper case and writes that into the script, but
// opens it as typed, relative to the folder it runs in, which is the
// script's: so every name on the way that reads the same in upper case, each
// as a path from base.
std::vector<std::filesystem::path> data_file_candidates(const std::filesystem::path& base,
                                                        std::string_view printed) {
    // A NUL would cut the name short at the system call: some other file.
    if (printed.empty() || printed.find('\0') != std::string_view::npos) return {};
    std::vector<std::filesystem::path> paths{printed.front() == '/' ? "/" : base};
    std::string_view rest = printed;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty()) continue;
        std::vector<std::filesystem::path> next;
        for (const std::filesystem::path& path : paths) {
            if (part == "." || part == "..") {
                next.push_back(path / part);
                continue;
            }
            std::error_code ec;
            std::filesystem::directory_iterator entries(path.empty() ? "." : path, ec);
            // A folder that cannot be listed may still be passed through.
            if (ec && next.size() < max_data_candidates) next.push_back(path / part);
            for (; !ec && entries != std::filesystem::directory_iterator{}; entries.increment(ec)) {
                const std::string name = entries->path().filename().string();
                if (plot_lines::printed_path(name) == part && next.size() < max_data_candidates)
                    next.push_back(path / name);
            }
        }
        paths = std::move(next);
    }
    return paths;
}

} // namespace

void check_picture_target(const std::filesystem::path& picture, const plot_script& script,
                          const std::filesystem::path& script_path,
                          const std::filesystem::path& comparison_path) {
    const std::optional<file_identity> target = identity_of(picture.c_str());
    if (!target) return;
    const auto is_target = [&](const std::filesystem::path& path) {
        return is_same_file(target, path.c_str());
    };
    if (is_target(script_path))
        throw plot_failure{"can't write picture over the plot script " +
                           victim_text(script_path, picture)};
    if (is_target(comparison_path))
        throw plot_failure{"can't write picture over the comparison file " +
                           victim_text(comparison_path, picture)};
    for (const std::filesystem::path& data :
         data_file_candidates(script_path.parent_path(), script.fit.data_path))
        if (is_target(data))
            throw plot_failure{"can't write picture over the data file " +
                               victim_text(data, picture)};
}

} // namespace zanfo::plot
