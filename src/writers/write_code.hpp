#pragma once
#include <array>
#include <ostream>
#include <span>
#include <string>

#include <optional>

#include "base/file_identity.hpp"
#include "base/result_file.hpp"

namespace zanfo {

// The whole text of ZANFO.COD: the powi routine, the fit as a C function Y
// and as a FORTRAN function Y. Zero coefficients are left out and each sum
// is split into statements whose terms end by column 72.
std::string code_text(int Nc, int No, std::span<const double> coef,
                      const std::array<std::string, 4>& variable_names);

// Announces, writes and closes ZANFO.COD, in folder or else the current
// directory; refuses to replace the data file. Says how the file was put
// in place.
[[nodiscard]] file_written write_code(int Nc, int No, std::span<const double> coef,
                                      const std::array<std::string, 4>& variable_names,
                                      std::span<const file_identity> data_files,
                                      std::ostream& console, const std::string& folder = {});

} // namespace zanfo
