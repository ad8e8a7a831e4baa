#pragma once
#include <string>

namespace zanfo {

// A result file's name in folder, or in the current directory when folder is
// empty: as the program names it there, so that its messages read the same.
inline std::string result_path(const std::string& folder, const char* name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + '/' + name;
}

} // namespace zanfo
