// The extension module behind the Python package zanfo: a fit session per
// fit, with the arrays it reads kept alive beside it. The package's
// __init__.py gives it its Python face (FitError, FitWarning, the Fit
// object); here is only what must be C++. Every fit, write and prediction
// runs without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "driver/fit_session.hpp"

namespace py = pybind11;

namespace zanfo {
namespace {

// What a session fits and a Python caller may hand over: anything the
// buffer protocol gives as doubles, converted only when it is of another type.
using doubles = py::array_t<double, py::array::forcecast>;

// What the module keeps for the whole process, beside the sessions: a
// handler of the interpreter's end or of fork() reaches nothing else.
//
// One write at a time in the process: the second pass it makes again keeps
// its sums in the session, and the result files' temporary names are kept
// in one table of the process, which a signal clears.
std::mutex write_lock;
// Set once the interpreter has ended: a write still running in a thread
// Python did not wait for makes no further file.
std::atomic<bool> interpreter_ended{false};
// A fork() takes the write lock while no write runs, so that none starts
// in the parent until the child exists. Where one runs, the child has the
// lock held by a thread it does not have, and a copy of the table naming
// the parent's temporary files, which are not the child's to remove.
bool fork_holds_write_lock = false;
bool parent_was_writing = false;

void before_fork() { fork_holds_write_lock = write_lock.try_lock(); }
void after_fork_in_parent() {
    if (fork_holds_write_lock) write_lock.unlock();
}
void after_fork_in_child() {
    std::construct_at(&write_lock);
    if (!fork_holds_write_lock) parent_was_writing = true;
}

// Late in the interpreter's end, when the threads it waits for are done:
// the writes of those it did not wait for (daemons) never will be, and
// their temporary files would stay, as the process ends without unwinding
// them.
void interpreter_end() {
    interpreter_ended = true;
    if (!parent_was_writing) remove_result_temporaries();
}

bool interpreter_is_ending() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// Runs work, which touches no Python object, without the GIL. The GIL is
// taken back by a call, not by a destructor as py::gil_scoped_release does:
// a thread Python did not wait for (a daemon) that comes back while the
// interpreter ends is stopped there by pthread_exit, whose unwinding
// through a destructor calls std::terminate. Such a thread, once the end is
// under way, rather waits for the process to end, holding nothing; one the
// end overtakes while it waits for the GIL is still stopped, but here, in a
// frame its unwinding passes, as pybind11 lets it through.
template <class Work> void without_gil(Work&& work) {
    PyThreadState* const thread = PyEval_SaveThread();
    std::exception_ptr failure;
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
    if (interpreter_ended || interpreter_is_ending())
        for (;;) ::pause();
    PyEval_RestoreThread(thread);
    if (failure) std::rethrow_exception(failure);
}

// A path as open() takes it: str (a name os.listdir gave with surrogate
// escapes included), bytes or os.PathLike, in the file system's encoding;
// a NUL would end the name early and name another file.
std::string path_of(const py::object& path) {
    const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
    std::string text = encoded;
    if (text.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
    return text;
}

py::list findings_list(const std::vector<finding>& findings) {
    py::list list;
    for (const finding& f : findings)
        list.append(py::make_tuple(finding_kind_name(f.kind), f.text, f.line));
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

// A figure of a fit as Python has it: numbers as they are, the coefficients
// as a numpy array, each term's powers as a tuple of one entry per variable.
template <class T> py::object python_value(const fit_result&, const T& value) {
    return py::cast(value);
}
py::object python_value(const fit_result&, const std::vector<double>& values) {
    return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}
py::object python_value(const fit_result& result, const std::vector<std::array<int, 4>>& terms) {
    py::list list;
    const auto variables = static_cast<std::size_t>(std::max(result.Nc - 1, 0));
    for (const auto& powers : terms) {
        py::tuple t(variables);
        for (std::size_t v = 0; v < variables; ++v) t[v] = powers[v];
        list.append(t);
    }
    return list;
}

class session {
  public:
    // One fit of the data file at path; failures come back as the error
    // of the session.
    static std::unique_ptr<session> of_file(const py::object& path, int nc, int order,
                                            unsigned threads) {
        py::list one;
        one.append(path);
        return of_files(one, nc, order, threads);
    }

    // One fit of the data files at paths, read in order as one data set.
    static std::unique_ptr<session> of_files(const py::list& paths, int nc, int order,
                                             unsigned threads) {
        std::vector<std::string> files;
        for (const py::handle path : paths)
            files.push_back(path_of(py::reinterpret_borrow<py::object>(path)));
        auto s = std::make_unique<session>();
        without_gil([&] {
            s->fit_.prepare({threads, 0, 0});
            s->error_ = s->fit_.open_files(files);
            if (!s->error_) s->error_ = s->fit_.fit(nc, order);
        });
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
        without_gil([&] {
            s->fit_.prepare({threads, 0, 0});
            s->error_ = s->fit_.fit(static_cast<int>(columns) + 1, order);
        });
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
        without_gil([&] {
            const std::lock_guard between_writes(write_lock);
            found = fit_.findings();
        });
        return findings_list(found);
    }

    // What only a fit that was made has; a failed one refuses every call
    // for it, since its figures and its state are those of a fit that
    // stopped part way.
    [[nodiscard]] const fit_session& made() const {
        if (error_) throw std::runtime_error("no fit was made (" + error_->message + ")");
        return fit_;
    }
    [[nodiscard]] const fit_result& result() const { return made().result(); }

    [[nodiscard]] std::string code() const { return made().code_text(); }

    // The three files in folder; the first failure is raised as a fit's.
    [[nodiscard]] py::object write(const py::object& path) {
        const std::string folder = path_of(path);
        (void)made(); // a failed fit writes nothing
        std::optional<fit_error> error;
        without_gil([&] {
            const std::lock_guard one_at_a_time(write_lock);
            using writer = std::optional<fit_error> (fit_session::*)(const std::string&);
            for (const writer w : {&fit_session::write_comparison, &fit_session::write_code,
                                   &fit_session::write_plot}) {
                if (interpreter_ended) return;
                error = (fit_.*w)(folder);
                if (error) return;
            }
        });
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
        without_gil([&] { fit_.predict(arrays, {out, n}); });
        return Yfit;
    }

    // The inverse of the normal matrix, terms x terms; None where the
    // equations are singular in working precision.
    [[nodiscard]] py::object normal_inverse() const {
        const std::vector<double> inverse = made().normal_inverse();
        if (inverse.empty()) return py::none();
        const auto n = static_cast<py::ssize_t>(result().terms);
        py::array_t<double> matrix({n, n});
        std::copy(inverse.begin(), inverse.end(), matrix.mutable_data());
        return matrix;
    }

  private:
    fit_session fit_;
    std::optional<fit_error> error_;
    doubles y_; // what the session reads, for as long as it may read it
    doubles x_;
};

} // namespace
} // namespace zanfo

namespace zanfo {

// The fit on a cluster's functions (part_sums.cpp).
void register_part_sums(py::module_& m);

namespace {

void module_loaded() {
    // Once in the process, however often the module is initialised: a
    // second before_fork would find the lock held by the first.
    static const bool registered = [] {
        (void)Py_AtExit(interpreter_end);
        (void)::pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
        return true;
    }();
    (void)registered;
    // Memory that runs out anywhere in a call is said as the fit says it.
    py::register_local_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            PyErr_SetString(PyExc_MemoryError, "can't allocate memory");
        }
    });
}

} // namespace
} // namespace zanfo

PYBIND11_MODULE(_zanfo, m) {
    using zanfo::session;
    m.doc() = "The C++ core of the package zanfo; use the package.";
    // "1.0" of the banner's "V1.0", as Python names versions.
    const std::string_view version = zanfo::program_version();
    m.attr("version") = std::string(version.substr(version.starts_with('V') ? 1 : 0));
    zanfo::module_loaded();
    py::class_<session> cls(m, "Session");
    cls.def_static("of_file", &session::of_file, py::arg("path"), py::arg("nc"), py::arg("order"),
                   py::arg("threads"))
        .def_static("of_files", &session::of_files, py::arg("paths"), py::arg("nc"),
                    py::arg("order"), py::arg("threads"))
        .def_static("of_arrays", &session::of_arrays, py::arg("y"), py::arg("x"), py::arg("order"),
                    py::arg("threads"))
        .def_property_readonly("error", &session::error)
        .def_property_readonly("findings", &session::findings)
        .def("code", &session::code)
        .def("write", &session::write, py::arg("folder"))
        .def("predict", &session::predict, py::arg("x"))
        .def("normal_inverse", &session::normal_inverse);
    // The figures of the fit, from their one list, and that list for the
    // package's Fit.
    py::list fields;
    zanfo::for_each_result_field([&](const char* name, auto member, const char* text) {
        cls.def_property_readonly(
            name,
            [member](const session& s) {
                const zanfo::fit_result& result = s.result();
                return zanfo::python_value(result, result.*member);
            },
            text);
        fields.append(py::make_tuple(name, text));
    });
    cls.attr("fields") = fields;
    zanfo::register_part_sums(m);
}
