/*
 * Makes a uniquely named directory current, and on destruction returns to the previous one before
 * deleting it.
 */
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

namespace zanfo::test {

temp_dir::temp_dir() : previous_(std::filesystem::current_path()) {
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "zanfo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

temp_dir::~temp_dir() {
    // Errors go into ec because a destructor must not throw.
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    if (::testing::Test::HasFailure()) {
        std::cerr << "kept test directory " << path_ << '\n';
        return;
    }
    std::filesystem::remove_all(path_, ec);
}

} // namespace zanfo::test
