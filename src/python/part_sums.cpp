// The functions of a fit on a cluster (python/zanfo/dask.py): what a
// worker does with one part of the data, as bytes that travel, and the
// client's join of the parts in part order. Registered on the module
// _zanfo by zanfo_module.cpp. Every pass runs without the GIL, so a worker
// with several threads reads several parts at once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/fit.hpp"
#include "driver/part_sums.hpp"
#include "python/python_values.hpp"

namespace py = pybind11;

namespace zanfo {

// Stands outside the unnamed namespace that holds the rest, so that another source file can link
// to it.
void register_part_sums(py::module_& m);

namespace {

using doubles = py::array_t<double, py::array::forcecast>;

// None for no path: a chunk of arrays, or no folder.
std::string path_or_empty(const py::object& path) {
    return path.is_none() ? std::string() : path_of(path);
}

std::string bytes_of(const py::object& value) {
    if (value.is_none()) return {};
    // None gives an empty string; an object that is neither None nor bytes is refused by the
    // conversion to py::bytes.
    return py::cast<std::string>(py::bytes(value));
}

// A failed fit goes back to Python as a value, the pair (message, reason), and success as None.
// Exceptions are kept for wrong arguments and for calls made too early.
py::object error_of(const std::optional<fit_error>& error) {
    if (!error) return py::none();
    return py::make_tuple(error->message, error->reason);
}

// The rows of a chunk of shape (n, Nc): Y in column 0, X1 on in the others.
point_arrays rows_of(const doubles& rows) {
    // Nothing is copied: each column is described by the address of its first value and the step
    // to the next row, both in the array's own buffer. The array must therefore outlive the
    // result.
    if (rows.ndim() != 2) throw py::value_error("a chunk of arrays must be of shape (n, nc)");
    point_arrays arrays;
    arrays.rows = rows.shape(0);
    const auto* first = static_cast<const unsigned char*>(static_cast<const void*>(rows.data()));
    // Strides are in bytes, hence the byte pointer, and any memory layout works. In a C-ordered
    // (n, 3) array of doubles, column 1 begins 8 bytes in and steps 24 bytes from row to row.
    // Columns past the fifth are not described.
    for (py::ssize_t c = 0; c < rows.shape(1) && c < 5; ++c) {
        arrays.first[static_cast<std::size_t>(c)] = first + c * rows.strides(1);
        arrays.stride[static_cast<std::size_t>(c)] = rows.strides(0);
    }
    return arrays;
}

// A part as the worker is handed it: a path and a byte range, or rows.
struct part_arguments {
    data_part part;
    // Holds a reference to the array that the column pointers look into. It may be a converted
    // copy that nobody else owns, so it has to live until the pass is over.
    std::optional<doubles> rows;
    point_arrays arrays;
};

// Turns the Python arguments into C++ values, so it must run while the GIL is held. None for rows
// leaves a part that is described by its path and range; None for names leaves the names at their
// default.
part_arguments part_of(const py::object& path, std::uint64_t begin, std::uint64_t end,
                       const py::object& rows, const py::object& names, int Nc) {
    part_arguments a;
    // A path is (where to open it, what the user called it), or one text.
    if (py::isinstance<py::tuple>(path)) {
        const auto both = py::reinterpret_borrow<py::tuple>(path);
        a.part.path = path_or_empty(both[0]);
        a.part.shown = path_or_empty(both[1]);
    } else {
        a.part.path = path_or_empty(path);
    }
    a.part.range = {begin, end};
    if (!names.is_none()) a.part.names = part_names_from(bytes_of(names));
    if (!rows.is_none()) {
        a.rows = py::cast<doubles>(rows);
        // Only a two-dimensional chunk has its columns counted here; any other shape goes on to
        // rows_of, which refuses it with its own message. With Nc 3, a chunk of shape (100, 4) is
        // refused here.
        if (a.rows->ndim() == 2 && a.rows->shape(1) != Nc)
            throw py::value_error("a chunk of arrays has " + std::to_string(a.rows->shape(1)) +
                                  " columns, but the fit has nc " + std::to_string(Nc));
        a.arrays = rows_of(*a.rows);
        a.part.arrays = &a.arrays;
    }
    return a;
}

// Runs the first pass over one part and returns its sums as bytes. Everything that comes from
// Python is decoded before the GIL is released, and the Python result is made after it is held
// again.
py::bytes first_part(const py::object& path, std::uint64_t begin, std::uint64_t end,
                     const py::object& rows, int Nc, int No, unsigned threads,
                     const py::object& names, const py::object& earlier) {
    const part_arguments a = part_of(path, begin, end, rows, names, Nc);
    std::optional<data_notes> notes;
    if (!earlier.is_none()) notes = data_notes_from(bytes_of(earlier));
    std::string bytes;
    {
        // No Python object may be created or released in this block, so the pass leaves its result
        // in a std::string. The GIL is taken back at the closing brace, also when the pass throws.
        const py::gil_scoped_release unlocked;
        bytes = to_bytes(first_pass_of_part(a.part, Nc, No, threads, notes ? &*notes : nullptr));
    }
    return py::bytes(bytes);
}

py::bytes compare_part(const py::object& path, std::uint64_t begin, std::uint64_t end,
                       const py::object& rows, const py::bytes& basis, std::int64_t points,
                       const py::object& folder, unsigned threads, const py::object& names) {
    // Decoded before the part, because the basis says how many columns a chunk of rows must have;
    // no separate nc is passed that could disagree with it.
    const fit_basis b = fit_basis_from(std::string(basis));
    const part_arguments a = part_of(path, begin, end, rows, names, b.Nc);
    const std::string into = path_or_empty(folder);
    std::string bytes;
    {
        const py::gil_scoped_release unlocked;
        bytes = to_bytes(comparison_pass_of_part(a.part, b, points, into, threads));
    }
    return py::bytes(bytes);
}

// The figures of a value of sums, for the measures of their rounding.
py::dict sums_figures(const py::bytes& bytes) {
    const part_sums sums = part_sums_from(std::string(bytes));
    py::dict d;
    d["triangle"] = sums.triangle;
    d["rhs"] = sums.rhs;
    d["lines"] = sums.lines;
    d["points"] = sums.points;
    d["ends_data"] = sums.ends_data;
    d["failure"] = error_of(sums.failure);
    return d;
}

// The names of a chunk of rows behind rows_before rows: known before any pass.
py::bytes rows_names(std::int64_t rows_before) {
    part_names names;
    names.lines_before = rows_before;
    return py::bytes(to_bytes(names));
}

// The two arguments are not interchangeable: the later sums are added onto the earlier ones, so
// callers must keep the order of the parts.
py::bytes join_sums(const py::bytes& earlier, const py::bytes& later) {
    part_sums sums = part_sums_from(std::string(earlier));
    add_later(sums, part_sums_from(std::string(later)));
    return py::bytes(to_bytes(sums));
}

// The client's fit, with the report and the findings it keeps.
class joined_fit {
  public:
    joined_fit(int Nc, int No, const py::list& paths)
        : fit_(Nc, No, paths_of(paths), console_, findings_) {}

    // Static because the constructor calls it before fit_ exists. A None in the list becomes an
    // empty path and keeps its place, so positions match those in the Python list.
    static std::vector<std::string> paths_of(const py::list& paths) {
        std::vector<std::string> files;
        for (const py::handle path : paths)
            files.push_back(path_or_empty(py::reinterpret_borrow<py::object>(path)));
        return files;
    }

    bool add_first(const py::bytes& sums, std::size_t file, bool starts_file) {
        return fit_.add_first(part_sums_from(std::string(sums)), file, starts_file);
    }
    [[nodiscard]] bool needs_again() const { return fit_.needs_again(); }
    [[nodiscard]] py::bytes names_of(std::size_t part) const {
        return py::bytes(to_bytes(fit_.names_of(part)));
    }
    [[nodiscard]] py::bytes notes_before_end() const {
        return py::bytes(to_bytes(fit_.notes_before_end()));
    }
    void end_with(const py::bytes& sums) { fit_.end_with(part_sums_from(std::string(sums))); }
    [[nodiscard]] std::size_t parts() const { return fit_.parts(); }
    [[nodiscard]] std::int64_t points_of(std::size_t part) const { return fit_.points_of(part); }
    py::object solve() {
        // Declared outside the block so that error_of, which creates Python objects, runs with the
        // GIL held again.
        std::optional<fit_error> error;
        {
            const py::gil_scoped_release unlocked;
            error = fit_.solve();
        }
        solved_ = !error;
        return error_of(error);
    }
    [[nodiscard]] py::bytes basis() const { return py::bytes(to_bytes(fit_.basis())); }
    void begin_comparison(bool write) { fit_.begin_comparison(write); }
    py::object add_comparison(const py::bytes& comparison) {
        return error_of(fit_.add_comparison(part_comparison_from(std::string(comparison))));
    }
    py::object finish() {
        const std::optional<fit_error> error = fit_.finish();
        // Set on every call, so a finish that fails also withdraws the results of an earlier one
        // that succeeded.
        made_ = !error;
        return error_of(error);
    }
    // The report since it was last taken.
    std::string take_console() {
        std::string text = console_.str();
        console_.str({});
        return text;
    }
    [[nodiscard]] py::list findings() const { return findings_list(findings_.all()); }
    [[nodiscard]] const std::string& data_path() const { return fit_.name(); }

    // The gate to all results: the code, the plot, the predictions, the inverse and the result
    // properties come through here. Until finish has succeeded it throws, which Python sees as a
    // RuntimeError.
    [[nodiscard]] const fit_outcome& made() const {
        if (!made_) throw std::runtime_error("no fit was made");
        return fit_.outcome();
    }
    [[nodiscard]] const fit_result& result() const { return made().result(); }
    [[nodiscard]] std::string code() const { return code_text(made()); }
    py::object write_code_plot(const py::object& folder) {
        const std::string into = path_or_empty(folder);
        // Fetched before anything is written, so that without a fit the call throws and leaves no
        // output. The plot is tried only if the code was written without an error, and the first
        // error is the one returned.
        const fit_outcome& outcome = made();
        std::optional<fit_error> error = zanfo::write_code(outcome, into, findings_, console_);
        if (!error) error = zanfo::write_plot(outcome, into, findings_, console_);
        return error_of(error);
    }
    // The zanfo:: is needed: inside the class the bare name finds this member and hides the free
    // function. The same holds in predict.
    [[nodiscard]] py::object normal_inverse() const {
        return inverse_matrix(zanfo::normal_inverse(made()), result().terms);
    }
    [[nodiscard]] py::array_t<double> predict(const doubles& x) const {
        // Nc counts Y as well, so a fit with Nc 3 takes two columns of x. A one-dimensional x
        // counts as a single column and suits only a fit of one variable.
        const int variables = result().Nc - 1;
        const py::ssize_t columns = x.ndim() == 1 ? 1 : x.shape(1);
        if (x.ndim() > 2 || columns != variables)
            throw py::value_error("x must have " + std::to_string(variables) +
                                  (variables == 1 ? " column" : " columns") +
                                  ", one for each variable of the fit, but has " +
                                  std::to_string(columns));
        point_arrays X;
        X.rows = x.shape(0);
        const auto* first = static_cast<const unsigned char*>(static_cast<const void*>(x.data()));
        for (py::ssize_t c = 0; c < columns; ++c) {
            // Slot 0 belongs to Y and stays unset, so column c goes to slot c + 1. For a C-ordered
            // (n, 2) array of doubles, column 1 goes to slot 2, begins 8 bytes in and steps 16
            // bytes per row.
            X.first[static_cast<std::size_t>(c) + 1] =
                first + (x.ndim() == 2 ? c * x.strides(1) : 0);
            X.stride[static_cast<std::size_t>(c) + 1] = x.strides(0);
        }
        // A new array with one value per row of x; the prediction is written straight into its
        // buffer.
        py::array_t<double> Yfit(x.shape(0));
        zanfo::predict(made(), X, {Yfit.mutable_data(), static_cast<std::size_t>(x.shape(0))});
        return Yfit;
    }

  private:
    // The order of these members matters: fit_ is given console_ and findings_ when it is
    // constructed, so both must be declared before it. They are then also destroyed after it.
    std::ostringstream console_;
    finding_sink findings_;
    parted_fit fit_;
    bool solved_ = false;
    bool made_ = false;
};

} // namespace

// The argument names given here are the keywords that Python callers may use, so renaming one
// breaks them even if the C++ parameter keeps its name.
void register_part_sums(py::module_& m) {
    m.def("first_part", &first_part, py::arg("path"), py::arg("begin"), py::arg("end"),
          py::arg("rows"), py::arg("nc"), py::arg("order"), py::arg("threads"),
          py::arg("names") = py::none(), py::arg("earlier") = py::none());
    // Unlike in first_part, names has no default here: callers must pass it, and folder too, even
    // when the value is None.
    m.def("compare_part", &compare_part, py::arg("path"), py::arg("begin"), py::arg("end"),
          py::arg("rows"), py::arg("basis"), py::arg("points"), py::arg("folder"),
          py::arg("threads"), py::arg("names"));
    m.def("sums_figures", &sums_figures, py::arg("sums"));
    m.def("rows_names", &rows_names, py::arg("rows_before"));
    m.def("join_sums", &join_sums, py::arg("earlier"), py::arg("later"));
    py::class_<joined_fit> cls(m, "JoinedFit");
    cls.def(py::init<int, int, const py::list&>(), py::arg("nc"), py::arg("order"),
            py::arg("paths"))
        .def("add_first", &joined_fit::add_first, py::arg("sums"), py::arg("file"),
             py::arg("starts_file"))
        .def_property_readonly("needs_again", &joined_fit::needs_again)
        .def("names_of", &joined_fit::names_of, py::arg("part"))
        .def("notes_before_end", &joined_fit::notes_before_end)
        .def("end_with", &joined_fit::end_with, py::arg("sums"))
        .def_property_readonly("parts", &joined_fit::parts)
        .def("points_of", &joined_fit::points_of, py::arg("part"))
        .def("solve", &joined_fit::solve)
        .def("basis", &joined_fit::basis)
        .def("begin_comparison", &joined_fit::begin_comparison, py::arg("write"))
        .def("add_comparison", &joined_fit::add_comparison, py::arg("comparison"))
        .def("finish", &joined_fit::finish)
        .def("take_console", &joined_fit::take_console)
        .def_property_readonly("findings", &joined_fit::findings)
        .def_property_readonly("data_path", &joined_fit::data_path)
        .def("code", &joined_fit::code)
        .def("write_code_plot", &joined_fit::write_code_plot, py::arg("folder"))
        .def("predict", &joined_fit::predict, py::arg("x"))
        .def("normal_inverse", &joined_fit::normal_inverse);
    // Gives the class one read-only property for each field of the result, so a field added to
    // that list appears in Python without a change here. The getter captures the member pointer by
    // value, as it is called long after this loop has ended.
    for_each_result_field([&](const char* name, auto member, const char* text) {
        cls.def_property_readonly(
            name,
            [member](const joined_fit& f) {
                // Goes through made(), so reading a property before a successful finish raises an
                // error and does not show an empty result.
                const fit_result& result = f.result();
                return python_value(result, result.*member);
            },
            text);
    });
}

} // namespace zanfo
