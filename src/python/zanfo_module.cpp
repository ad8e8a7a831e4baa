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
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cxxabi.h>
#include <exception>
#include <limits>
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
#include "python/python_values.hpp"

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
// Python's main thread, the one that runs its signal handlers: the thread
// that imported the module, or, in a child of fork(), the one that forked.
std::atomic<unsigned long> main_thread_ident{0};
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
    main_thread_ident = PyThread_get_thread_ident();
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

// What Python may have to say while a call runs without the GIL: a signal
// whose handler raises (Ctrl-C: KeyboardInterrupt) and the progress callable
// the caller gave, which may raise too. Either stops the call, as the
// passes' observer stops a run, and the exception is raised once the call
// is back. Only the main thread runs Python's signal handlers, so the GIL is
// taken back to ask only on the thread that made the call, and there only
// where the call is the main thread's or has a callable: a daemon thread
// that Python did not wait for then never waits for the GIL in the middle
// of the passes, where the interpreter's end would stop it. The passes tell
// of each piece (about a millisecond of work) on whichever thread takes the
// pieces in order; Python is asked at most every ask_interval, so that a
// pass does not wait for the GIL with every piece while another Python
// thread holds it.
class python_watch final : public progress_observer {
  public:
    static constexpr std::chrono::milliseconds ask_interval{10};

    // progress: the callable (borrowed: the call holds it), or null. Of a
    // fit, done and total run over both its passes.
    python_watch(PyObject* progress, bool both_passes)
        : progress_(progress), both_passes_(both_passes) {}
    python_watch(const python_watch&) = delete;
    python_watch& operator=(const python_watch&) = delete;
    ~python_watch() override {
        Py_XDECREF(type_);
        Py_XDECREF(value_);
        Py_XDECREF(trace_);
    }

    // On the calling thread as it lets the GIL go, with its state.
    void start(PyThreadState* caller) {
        caller_ = caller;
        caller_thread_ = ::pthread_self();
        asks_ = progress_ != nullptr || is_main_thread();
    }

    bool on_progress(const pass_progress& p) override {
        const std::uint64_t passes = both_passes_ ? static_cast<std::uint64_t>(p.passes) : 1;
        const std::uint64_t before =
            both_passes_ ? static_cast<std::uint64_t>(p.pass - 1) * p.total : 0;
        total_.store(p.total * passes, std::memory_order_relaxed);
        done_.store(before + p.done, std::memory_order_relaxed);
        if (!::pthread_equal(::pthread_self(), caller_thread_))
            return !stopped_.load(std::memory_order_relaxed);
        return keep_going();
    }

    // The passes' items on several threads: the calling thread may take
    // few pieces in order, but does some of the work.
    void between_items() override {
        if (::pthread_equal(::pthread_self(), caller_thread_)) (void)keep_going();
    }

    // On the calling thread, between parts of its own work (the rows of a
    // prediction) as between pieces of the passes.
    bool keep_going() {
        if (stopped_.load(std::memory_order_relaxed)) return false;
        if (!asks_ || std::chrono::steady_clock::now() < next_ask_) return true;
        return ask_python();
    }

    // With the GIL again, once the call is back: the end of the progress
    // told, or the exception that stopped the call raised.
    void finish() {
        if (type_ != nullptr) {
            PyErr_Restore(type_, value_, trace_);
            type_ = value_ = trace_ = nullptr;
            throw py::error_already_set();
        }
        if (!tell_progress()) throw py::error_already_set();
    }

  private:
    // The calling thread takes the GIL to ask, and lets it go again; none
    // is taken once the interpreter's end is under way.
    bool ask_python() {
        if (interpreter_ended || interpreter_is_ending()) return true;
        PyEval_RestoreThread(caller_);
        const bool go = PyErr_CheckSignals() == 0 && tell_progress();
        if (!go) {
            PyErr_Fetch(&type_, &value_, &trace_);
            stopped_.store(true, std::memory_order_relaxed);
        }
        next_ask_ = std::chrono::steady_clock::now() + ask_interval;
        (void)PyEval_SaveThread();
        return go;
    }

    // With the GIL: the callable told where the call is, once for each
    // place; false when it raised.
    bool tell_progress() {
        const std::uint64_t done = done_.load(std::memory_order_relaxed);
        if (progress_ == nullptr || done == told_) return true;
        told_ = done;
        PyObject* const result =
            PyObject_CallFunction(progress_, "KK", static_cast<unsigned long long>(done),
                                  static_cast<unsigned long long>(total_.load()));
        Py_XDECREF(result);
        return result != nullptr;
    }

    static bool is_main_thread();

    PyObject* progress_;
    bool both_passes_;
    PyThreadState* caller_ = nullptr;
    pthread_t caller_thread_{};
    bool asks_ = false;
    std::chrono::steady_clock::time_point next_ask_{}; // the first piece asks at once
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    std::uint64_t told_ = std::numeric_limits<std::uint64_t>::max();
    std::atomic<bool> stopped_{false};
    PyObject* type_ = nullptr; // what stopped the call
    PyObject* value_ = nullptr;
    PyObject* trace_ = nullptr;
};

bool python_watch::is_main_thread() {
    return PyThread_get_thread_ident() == main_thread_ident.load(std::memory_order_relaxed);
}

// The session's observer for the whole of its life, as the passes keep it:
// it tells the watch of the call that runs, if any.
class watch_forwarder final : public progress_observer {
  public:
    bool on_progress(const pass_progress& p) override {
        return current == nullptr || current->on_progress(p);
    }
    void between_items() override {
        if (current != nullptr) current->between_items();
    }
    python_watch* current = nullptr;
};

// Runs work, which touches no Python object, without the GIL, told to watch
// (may be null). The GIL is taken back by a call, not by a destructor as
// py::gil_scoped_release does: a thread Python did not wait for (a daemon)
// that comes back while the interpreter ends is stopped there by
// pthread_exit, whose unwinding through a destructor calls std::terminate.
// Such a thread, once the end is under way, rather waits for the process to
// end, holding nothing; one the end overtakes while it waits for the GIL is
// still stopped, but here, in a frame its unwinding passes, as pybind11
// lets it through.
template <class Work> void without_gil(Work&& work, python_watch* watch = nullptr) {
    PyThreadState* const thread = PyEval_SaveThread();
    if (watch != nullptr) watch->start(thread);
    std::exception_ptr failure;
    try {
        work();
    } catch (abi::__forced_unwind&) {
        throw; // the thread's own end, which must go on
    } catch (...) {
        failure = std::current_exception();
    }
    if (interpreter_ended || interpreter_is_ending())
        for (;;) ::pause();
    PyEval_RestoreThread(thread);
    if (watch != nullptr) watch->finish();
    if (failure) std::rethrow_exception(failure);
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

// The callable a call reports its progress to: null for None.
PyObject* callable_of(const py::object& progress) {
    if (progress.is_none()) return nullptr;
    if (PyCallable_Check(progress.ptr()) == 0)
        throw py::type_error("progress must be callable or None, not " +
                             std::string(Py_TYPE(progress.ptr())->tp_name));
    return progress.ptr();
}

// Rows a prediction evaluates between two looks at what Python may have to
// say: about a millisecond of the largest fit.
constexpr std::int64_t rows_between_looks = std::int64_t{1} << 14;

// The fitted values at the rows of x, from evaluate(arrays, Yfit) over
// stretches of them; Ctrl-C stops it between two.
template <class Evaluate> py::array_t<double> predicted(const doubles& x, Evaluate&& evaluate) {
    py::array_t<double> Yfit(x.shape(0));
    const point_arrays all = arrays_of(nullptr, x);
    double* const out = Yfit.mutable_data();
    python_watch watch(nullptr, false);
    without_gil(
        [&] {
            for (std::int64_t at = 0; at < all.rows; at += rows_between_looks) {
                if (!watch.keep_going()) return;
                point_arrays part = all;
                part.rows = std::min(rows_between_looks, all.rows - at);
                for (std::size_t c = 1; c < part.first.size(); ++c)
                    if (part.first[c] != nullptr) part.first[c] += at * part.stride[c];
                evaluate(part, std::span<double>(out + at, static_cast<std::size_t>(part.rows)));
            }
        },
        &watch);
    return Yfit;
}

void check_variables(const doubles& x, int Nc) {
    const py::ssize_t columns = columns_of(x);
    if (columns != Nc - 1)
        throw py::value_error(
            "x must have " + std::to_string(Nc - 1) + (Nc == 2 ? " column" : " columns") +
            ", one for each variable of the fit, but has " + std::to_string(columns));
}

class session {
  public:
    // One fit of the data file at path; failures come back as the error
    // of the session.
    static std::unique_ptr<session> of_file(const py::object& path, int nc, int order,
                                            unsigned threads) {
        py::list one;
        one.append(path);
        return of_files(one, nc, order, threads, py::none(), py::none());
    }

    // One fit of the data files at paths, read in order as one data set.
    // shown: the paths to name them by, when they are other than paths
    // (None: the same).
    static std::unique_ptr<session> of_files(const py::list& paths, int nc, int order,
                                             unsigned threads, const py::object& progress,
                                             const py::object& shown) {
        std::vector<std::string> files;
        for (const py::handle path : paths)
            files.push_back(path_of(py::reinterpret_borrow<py::object>(path)));
        std::vector<std::string> names;
        if (!shown.is_none())
            for (const py::handle path : shown.cast<py::list>())
                names.push_back(path_of(py::reinterpret_borrow<py::object>(path)));
        auto s = std::make_unique<session>();
        python_watch watch(callable_of(progress), true);
        s->observer_.current = &watch;
        without_gil(
            [&] {
                s->fit_.prepare({threads, 0, 0, &s->observer_});
                s->error_ =
                    shown.is_none() ? s->fit_.open_files(files) : s->fit_.open_files(files, names);
                if (!s->error_) s->error_ = s->fit_.fit(nc, order);
            },
            &watch);
        s->observer_.current = nullptr;
        return s;
    }

    static std::unique_ptr<session> of_arrays(doubles y, doubles x, int order, unsigned threads,
                                              const py::object& progress) {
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
        python_watch watch(callable_of(progress), true);
        s->observer_.current = &watch;
        without_gil(
            [&] {
                s->fit_.prepare({threads, 0, 0, &s->observer_});
                s->error_ = s->fit_.fit(static_cast<int>(columns) + 1, order);
            },
            &watch);
        s->observer_.current = nullptr;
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

    // Size and modification time (seconds, nanoseconds) of each data file
    // as the fit opened it.
    [[nodiscard]] py::list stamps() const {
        py::list list;
        for (const file_stamp& stamp : made().file_stamps())
            list.append(
                py::make_tuple(stamp.size, stamp.modified_seconds, stamp.modified_nanoseconds));
        return list;
    }

    // The three files in folder; the first failure is raised as a fit's.
    [[nodiscard]] py::object write(const py::object& path, const py::object& progress) {
        const std::string folder = path_of(path);
        (void)made(); // a failed fit writes nothing
        // A write's callable (or a signal handler) that writes would wait
        // for ever for the lock its own write holds.
        if (writing_here)
            throw std::runtime_error("a write can't be made while this thread's write runs");
        std::optional<fit_error> error;
        python_watch watch(callable_of(progress), false);
        without_gil(
            [&] {
                const std::lock_guard one_at_a_time(write_lock);
                const watched_write watched(*this, watch);
                using writer = std::optional<fit_error> (fit_session::*)(const std::string&);
                for (const writer w : {&fit_session::write_comparison, &fit_session::write_code,
                                       &fit_session::write_plot}) {
                    if (interpreter_ended) return;
                    error = (fit_.*w)(folder);
                    if (error) return;
                }
            },
            &watch);
        if (!error) return py::none();
        return py::make_tuple(error->message, error->reason);
    }

    [[nodiscard]] py::array_t<double> predict(doubles x) const {
        check_variables(x, result().Nc);
        return predicted(
            x, [&](const point_arrays& X, std::span<double> Yfit) { fit_.predict(X, Yfit); });
    }

    [[nodiscard]] py::object normal_inverse() const {
        return inverse_matrix(made().normal_inverse(), result().terms);
    }

  private:
    static thread_local bool writing_here;
    // The write under way on this thread, told to its watch, for as long as
    // the write holds the lock.
    struct watched_write {
        watched_write(session& s, python_watch& watch) : s_(s) {
            writing_here = true;
            s_.observer_.current = &watch;
        }
        watched_write(const watched_write&) = delete;
        watched_write& operator=(const watched_write&) = delete;
        ~watched_write() {
            s_.observer_.current = nullptr;
            writing_here = false;
        }
        session& s_;
    };

    watch_forwarder observer_; // before fit_, whose passes keep it
    fit_session fit_;
    std::optional<fit_error> error_;
    doubles y_; // what the session reads, for as long as it may read it
    doubles x_;
};

thread_local bool session::writing_here = false;

// The fitted values of a fit known by its columns, order and coefficients
// alone, as a session computes them: a fit restored without its data.
py::array_t<double>
evaluate(int nc, int order,
         const py::array_t<double, py::array::c_style | py::array::forcecast>& coefficients,
         doubles x) {
    if (coefficients.ndim() != 1) throw py::value_error("coefficients must be of shape (terms,)");
    std::vector<double> c(coefficients.data(), coefficients.data() + coefficients.shape(0));
    if (!is_fit_of(nc, order, c))
        throw py::value_error("no fit has these columns, order and coefficients");
    check_variables(x, nc);
    return predicted(x, [&](const point_arrays& X, std::span<double> Yfit) {
        zanfo::predict(nc, order, c, X, Yfit);
    });
}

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
    main_thread_ident =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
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
                    py::arg("order"), py::arg("threads"), py::arg("progress") = py::none(),
                    py::arg("shown") = py::none())
        .def_static("of_arrays", &session::of_arrays, py::arg("y"), py::arg("x"), py::arg("order"),
                    py::arg("threads"), py::arg("progress") = py::none())
        .def_property_readonly("error", &session::error)
        .def_property_readonly("findings", &session::findings)
        .def("code", &session::code)
        .def_property_readonly("stamps", &session::stamps)
        .def_property_readonly("digest", [](const session& s) { return s.made().arrays_digest(); })
        .def("write", &session::write, py::arg("folder"), py::arg("progress") = py::none())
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
    m.def("evaluate", &zanfo::evaluate, py::arg("nc"), py::arg("order"), py::arg("coefficients"),
          py::arg("x"));
}
