#pragma once
// ZANFO as a library: one fit of a data file, read as the program reads it,
// or of point arrays in memory, taken as if each row were a line of a file;
// its figures, its findings, and the three result files. The command line
// (run.cpp) is this and the report around it; the Python module is another
// caller. Nothing here prints unless it is given streams to print on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/finding.hpp"
#include "driver/fit_options.hpp"
#include "sources/point_arrays.hpp"

namespace zanfo {

struct run_state;

// A fit that could not be made: the program's message ("scan error on line
// 4") and its reason, the lines standard error gives after it (without
// "zanfo: "; may be empty).
struct fit_error {
    std::string message;
    std::string reason;
};

// The figures of a fit, in full double precision.
struct fit_result {
    int Nc = 0;
    int No = 0;
    int terms = 0;
    std::vector<double> coefficients;       // in the order of the term layout
    std::vector<std::array<int, 4>> powers; // of X1 to X4 in each term
    std::int64_t lines = 0;                 // of the data file; rows of arrays
    std::int64_t points = 0;
    double rms = 0.0;
    double bias = 0.0;
    double Fvalue = 0.0;
    double t_factor = 0.0;        // Student's two-sided 95% factor for points - terms
    double band_half_width = 0.0; // t_factor * rms, the band of ZANFO.PLT
    double condition = 0.0;       // of the scaled normal equations; infinite when rank-deficient
    double Ymin = 0.0;            // of the data and the fitted values
    double Ymax = 0.0;
};

// The figures of a fit_result by the names a surface shows them by, and
// what each is: the one list every surface takes them from (Python's Fit
// has an attribute for each). visit(name, member, text) for each.
template <class Visit> void for_each_result_field(Visit&& visit) {
    visit("nc", &fit_result::Nc, "The columns of the fit, Y included.");
    visit("order", &fit_result::No, "The total order of the polynomial.");
    visit("term_count", &fit_result::terms, "The number of terms, and of coefficients.");
    visit("coefficients", &fit_result::coefficients,
          "The coefficients, in full double precision, in the order of terms.");
    visit("terms", &fit_result::powers,
          "The powers of X1, X2, ... of each term, one tuple per coefficient: (0, 0) is the "
          "constant of a fit in two variables, (1, 2) the term X1*X2*X2.");
    visit("lines", &fit_result::lines, "Lines read in the data file (rows of arrays).");
    visit("points", &fit_result::points, "Observations fitted.");
    visit("rms", &fit_result::rms, "Root mean square of the residuals Yfit - Y.");
    visit("bias", &fit_result::bias, "Mean of the residuals Yfit - Y.");
    visit("f_value", &fit_result::Fvalue,
          "(points - terms) * rms(Y) / rms, as the summary line gives it.");
    visit("t_factor", &fit_result::t_factor,
          "Student's two-sided 95% factor for points - terms degrees of freedom.");
    visit("band_half_width", &fit_result::band_half_width,
          "t_factor * rms: the half-width of the 95% band of ZANFO.PLT.");
    visit("condition", &fit_result::condition,
          "Condition estimate of the normal equations with every term scaled to unit size; "
          "from 1e15 on the fit is rank-deficient.");
    visit("y_min", &fit_result::Ymin, "The smallest of the data's Y and the fitted values.");
    visit("y_max", &fit_result::Ymax, "The largest of the data's Y and the fitted values.");
}

// The failures of a setup, as the program tests them at start-up: Nc 2 to 5
// (typed: the argument as typed, to say when it was read as octal), No at
// least 0, at most 90 terms.
std::optional<fit_error> check_columns(int Nc, std::string_view typed = {});
std::optional<fit_error> check_order(int No);
std::optional<fit_error> check_terms(int Nc, int No);

// Removes the temporary files of the result files being written, for a
// process that ends while a write still runs (Python's end with a daemon
// thread writing); async-signal-safe.
void remove_result_temporaries();

// One fit, in the order the program makes it: prepare (optional), a source,
// fit, then any of the writers. A session is used for one fit.
class fit_session {
  public:
    // console takes the report as the program prints it and findings each
    // finding as it is made; either may be null (the session keeps its
    // findings then).
    explicit fit_session(std::ostream* console = nullptr, finding_sink* findings = nullptr);
    fit_session(const fit_session&) = delete;
    fit_session& operator=(const fit_session&) = delete;
    ~fit_session();

    // What a run says before it reads anything: this build's arithmetic
    // and a ZANFO_THREADS that cannot be used, when options.threads is 0.
    // fit() does it when it was not done.
    void prepare(const fit_options& options);

    // The source of the points: the data file as the program opens it (the
    // failure has the program's message and reason), or arrays, which must
    // stay as they are for as long as the session uses them.
    std::optional<fit_error> open_file(const char* path);
    // Files read in order as one data set.
    std::optional<fit_error> open_files(const std::vector<std::string>& paths);
    void use_arrays(const point_arrays& arrays);
    // The data path as the report prints it and ZANFO.PLT names it: upper-cased.
    [[nodiscard]] const std::string& data_path() const;

    // The fit: the first pass, the solve, the second pass and the
    // statistics; with write_comparison, ZANFO.OUT is written in the
    // current directory during the second pass, as the program does.
    std::optional<fit_error> fit(int Nc, int No, bool write_comparison = false);

    // After a fit: its figures, and every finding so far in the order found.
    [[nodiscard]] const fit_result& result() const { return result_; }
    [[nodiscard]] const std::vector<finding>& findings() const { return findings_->all(); }

    // The text of ZANFO.COD.
    [[nodiscard]] std::string code_text() const;

    // The result files in folder (empty: the current directory), as the
    // program writes them. ZANFO.OUT is made by a second pass over the
    // points again: a data file that changed since the fit fails it.
    std::optional<fit_error> write_comparison(const std::string& folder = {});
    std::optional<fit_error> write_code(const std::string& folder = {});
    std::optional<fit_error> write_plot(const std::string& folder = {});

    // The fitted values at the rows of X (Y is not read), as the passes
    // compute them, into Yfit.
    void predict(const point_arrays& X, std::span<double> Yfit) const;

  private:
    void solve();
    void statistics();
    void keep_result();

    std::ostream* console_;
    std::ostream discard_{nullptr};
    finding_sink own_findings_;
    finding_sink* findings_;
    std::unique_ptr<run_state> state_;
    bool prepared_ = false;
    unsigned threads_ = 1;
    fit_options options_;
    fit_result result_;
};

} // namespace zanfo
