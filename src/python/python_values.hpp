#pragma once
// What both faces of the module (one machine, a cluster's client) hand
// Python in the same form: paths as open() takes them, findings, errors, the
// figures of a fit and the inverse of its normal matrix.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "driver/fit.hpp"

namespace zanfo {

namespace py = pybind11;

// A path as open() takes it: str (a name os.listdir gave with surrogate
// escapes included), bytes or os.PathLike, in the file system's encoding;
// a NUL would end the name early and name another file.
inline std::string path_of(const py::object& path) {
    const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
    std::string text = encoded;
    if (text.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return text;
}

inline py::list findings_list(const std::vector<finding>& findings) {
    py::list list;
    for (const finding& f : findings)
        list.append(py::make_tuple(finding_kind_name(f.kind), f.text, f.line));
    return list;
}

// A figure of a fit as Python has it: numbers as they are, the coefficients
// as a numpy array, each term's powers as a tuple of one entry per variable.
template <class T> py::object python_value(const fit_result&, const T& value) {
    return py::cast(value);
}
inline py::object python_value(const fit_result&, const std::vector<double>& values) {
    return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}
inline py::object python_value(const fit_result& result,
                               const std::vector<std::array<int, 4>>& terms) {
    py::list list;
    const auto variables = static_cast<std::size_t>(std::max(result.Nc - 1, 0));
    for (const auto& powers : terms) {
        py::tuple t(variables);
        for (std::size_t v = 0; v < variables; ++v) t[v] = powers[v];
        list.append(t);
    }
    return list;
}

// The inverse of the normal matrix, terms x terms; None where the
// equations are singular in working precision (the inverse is empty).
inline py::object inverse_matrix(const std::vector<double>& inverse, int terms) {
    if (inverse.empty()) return py::none();
    const auto n = static_cast<py::ssize_t>(terms);
    py::array_t<double> matrix({n, n});
    std::copy(inverse.begin(), inverse.end(), matrix.mutable_data());
    return matrix;
}

} // namespace zanfo
