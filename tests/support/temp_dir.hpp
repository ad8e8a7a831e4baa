#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace zanfo::test {

// A fresh directory under the system temp folder, made the current directory
// for the lifetime of the object. It is removed afterwards unless the test
// failed, in which case its path is printed so the run can be inspected.
class temp_dir {
  public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

} // namespace zanfo::test
