/*
 * Lets tests treat the current directory as a value: files_here reads it into a map through
 * read_file, and lay_out makes the directory match such a map through write_file. Names are
 * relative to the working directory, so the caller must have changed into its scratch directory
 * first.
 */
#include "support/files.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace zanfo::test {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::vector<std::string> file_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the sort makes comparisons repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

file_set files_here() {
    file_set files;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        files[entry.path().filename().string()] = read_file(entry.path());
    return files;
}

void lay_out(const file_set& files) {
    // Everything goes, subdirectories included, before the first file is written.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        std::filesystem::remove_all(entry.path());
    for (const auto& [name, bytes] : files) write_file(name, bytes);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\nb\n" gives two lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace zanfo::test
