#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zanfo::test {

// Whole files as bytes; both throw std::runtime_error when the file cannot be
// read or written.
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

// The names in the current directory, sorted.
std::vector<std::string> file_names();

// Every file of the current directory by name, with its bytes; and the
// current directory emptied and filled with such a set.
using file_set = std::map<std::string, std::string>;
file_set files_here();
void lay_out(const file_set& files);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

} // namespace zanfo::test
