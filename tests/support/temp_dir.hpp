#pragma once
#include <filesystem>

// The file helpers come with it: a test that works in a directory reads and
// writes files there.
#include "support/files.hpp"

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

} // namespace zanfo::test
