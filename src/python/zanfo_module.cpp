// The extension module behind the Python package zanfo: a fit session per
// fit, with the arrays it reads kept alive beside it. The package's
// __init__.py gives it its Python face (FitError, FitWarning, the Fit
// object); here is only what must be C++. Every fit, write and prediction
// runs without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/fit_session.hpp"

namespace py = pybind11;

namespace zanfo {
namespace {

// What a session fits and a Python caller may hand over: anything the
// buffer protocol gives as doubles, converted only when it is of another type.
using doubles = py::array_t<double, py::array::forcecast>;

py::list findings_list(const std::vector<finding>& findings) {
    py::list list;
    for (const finding& f : findings)
        list.append(py::make_tuple(finding_kind_name(f.kind), f.text));
    return list;
}

// Column c of a 1- or 2-dimensional array: X1 is column 0 of x.
void set_column(point_arrays& arrays, std::size_t slot, const doubles& a, py::ssize_t column) {
    const auto* first = static_cast<const unsigned char*>(static_cast<const void*>(a.data()));
    if (a.ndim() == 2) first += column * a.strides(1);
    arrays.first[slot] = first;
    arrays.stride[slot] = a.strides(0);
}

point_arrays arrays_of(const doubles* y, const doubles& x) {
    point_arrays arrays;
    arrays.rows = x.shape(0);
    if (y != nullptr) set_column(arrays, 0, *y, 0);
    const py::ssize_t columns = x.ndim() == 1 ? 1 : x.shape(1);
    for (py::ssize_t c = 0; c < columns; ++c)
        set_column(arrays, static_cast<std::size_t>(c) + 1, x, c);
    return arrays;
}

py::ssize_t columns_of(const doubles& x) {
    if (x.ndim() == 1) return 1;
    if (x.ndim() == 2) return x.shape(1);
    throw py::value_error("x must be of shape (n,) or (n, k)");
}

class session {
  public:
    // One fit of the data file at path; failures come back as the error
    // of the session.
    static std::unique_ptr<session> of_file(const std::string& path, int nc, int order,
                                            unsigned threads) {
        auto s = std::make_unique<session>();
        {
            const py::gil_scoped_release unlocked;
            s->fit_.prepare({threads, 0, 0});
            s->error_ = s->fit_.open_file(path.c_str());
            if (!s->error_) s->error_ = s->fit_.fit(nc, order);
        }
        return s;
    }

    static std::unique_ptr<session> of_arrays(doubles y, doubles x, int order, unsigned threads) {
        if (y.ndim() != 1) throw py::value_error("y must be of shape (n,)");
        const py::ssize_t columns = columns_of(x);
        if (columns < 1 || columns > 4)
            throw py::value_error("x must have 1 to 4 columns, one for each variable, but has " +
                                  std::to_string(columns));
        if (x.shape(0) != y.shape(0))
            throw py::value_error("y has " + std::to_string(y.shape(0)) + " rows but x has " +
                                  std::to_string(x.shape(0)));
        auto s = std::make_unique<session>();
        s->y_ = y;
        s->x_ = x;
        s->fit_.use_arrays(arrays_of(&s->y_, s->x_));
        {
            const py::gil_scoped_release unlocked;
            s->fit_.prepare({threads, 0, 0});
            s->error_ = s->fit_.fit(static_cast<int>(columns) + 1, order);
        }
        return s;
    }

    [[nodiscard]] py::object error() const {
        if (!error_) return py::none();
        return py::make_tuple(error_->message, error_->reason);
    }
    // A write adds a finding when it writes a file in place, so the list is
    // read between writes.
    [[nodiscard]] py::list findings() const {
        std::vector<finding> found;
        {
            const py::gil_scoped_release unlocked;
            const std::lock_guard between_writes(writing_);
            found = fit_.findings();
        }
        return findings_list(found);
    }
    [[nodiscard]] const fit_result& result() const { return fit_.result(); }

    [[nodiscard]] py::array_t<double> coefficients() const {
        const std::vector<double>& c = result().coefficients;
        return py::array_t<double>(static_cast<py::ssize_t>(c.size()), c.data());
    }

    [[nodiscard]] py::list terms() const {
        py::list list;
        const auto variables = static_cast<std::size_t>(result().Nc - 1);
        for (const auto& powers : result().powers) {
            py::tuple t(variables);
            for (std::size_t v = 0; v < variables; ++v) t[v] = powers[v];
            list.append(t);
        }
        return list;
    }

    [[nodiscard]] std::string code() const { return fit_.code_text(); }

    // The three files in folder; the first failure is raised as a fit's.
    // One write at a time in a session, whose second pass keeps its sums
    // there; sessions write at once, each its own files.
    [[nodiscard]] py::object write(const std::string& folder) {
        std::optional<fit_error> error;
        {
            const py::gil_scoped_release unlocked;
            const std::lock_guard one_at_a_time(writing_);
            error = fit_.write_comparison(folder);
            if (!error) error = fit_.write_code(folder);
            if (!error) error = fit_.write_plot(folder);
        }
        if (!error) return py::none();
        return py::make_tuple(error->message, error->reason);
    }

    [[nodiscard]] py::array_t<double> predict(doubles x) const {
        const py::ssize_t columns = columns_of(x);
        if (columns != result().Nc - 1)
            throw py::value_error("x must have " + std::to_string(result().Nc - 1) +
                                  (result().Nc == 2 ? " column" : " columns") +
                                  ", one for each variable of the fit, but has " +
                                  std::to_string(columns));
        py::array_t<double> Yfit(x.shape(0));
        const point_arrays arrays = arrays_of(nullptr, x);
        double* out = Yfit.mutable_data();
        const auto n = static_cast<std::size_t>(x.shape(0));
        {
            const py::gil_scoped_release unlocked;
            fit_.predict(arrays, {out, n});
        }
        return Yfit;
    }

  private:
    fit_session fit_;
    mutable std::mutex writing_;
    std::optional<fit_error> error_;
    doubles y_; // what the session reads, for as long as it may read it
    doubles x_;
};

} // namespace
} // namespace zanfo

PYBIND11_MODULE(_zanfo, m) {
    using zanfo::session;
    m.doc() = "The C++ core of the package zanfo; use the package.";
    py::class_<session>(m, "Session")
        .def_static("of_file", &session::of_file, py::arg("path"), py::arg("nc"), py::arg("order"),
                    py::arg("threads"))
        .def_static("of_arrays", &session::of_arrays, py::arg("y"), py::arg("x"), py::arg("order"),
                    py::arg("threads"))
        .def_property_readonly("error", &session::error)
        .def_property_readonly("findings", &session::findings)
        .def_property_readonly("coefficients", &session::coefficients)
        .def_property_readonly("terms", &session::terms)
        .def_property_readonly("nc", [](const session& s) { return s.result().Nc; })
        .def_property_readonly("order", [](const session& s) { return s.result().No; })
        .def_property_readonly("lines", [](const session& s) { return s.result().lines; })
        .def_property_readonly("points", [](const session& s) { return s.result().points; })
        .def_property_readonly("rms", [](const session& s) { return s.result().rms; })
        .def_property_readonly("bias", [](const session& s) { return s.result().bias; })
        .def_property_readonly("f_value", [](const session& s) { return s.result().Fvalue; })
        .def_property_readonly("t_factor", [](const session& s) { return s.result().t_factor; })
        .def_property_readonly("band_half_width",
                               [](const session& s) { return s.result().band_half_width; })
        .def_property_readonly("condition", [](const session& s) { return s.result().condition; })
        .def("code", &session::code)
        .def("write", &session::write, py::arg("folder"))
        .def("predict", &session::predict, py::arg("x"));
}
