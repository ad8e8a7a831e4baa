#pragma once
// ZANFO as a library: a fit is a function of what is asked (the columns, the
// order, the passes' options), of where the points come from (a data
// source) and of where the findings go; its outcome is a value, which the
// result files are written from. The command line (run.cpp) is this and the
// report around it; the Python module reaches it through fit_session.
// Nothing here prints but the report, on the console it is given.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/finding.hpp"
#include "driver/fit_options.hpp"
#include "fit/schedule.hpp"
#include "sources/data_source.hpp"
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
    double ssr = 0.0;          // sum of (Yfit - Y)^2, of the second pass
    double centered_tss = 0.0; // sum of (Y - mean Y)^2, of the second pass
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
          "The program's F-value, as its summary line gives it: (points - terms) * rms(Y) / rms, "
          "rms(Y) the root mean square of Y itself (not about its mean); not the F statistic "
          "of the analysis of variance, which is fvalue.");
    visit("t_factor", &fit_result::t_factor,
          "The plot script's approximation of Student's two-sided 95% factor for points - terms "
          "degrees of freedom (a rational fit, 1.96 past 120); the exact quantiles are "
          "conf_int's and predict's.");
    visit("band_half_width", &fit_result::band_half_width,
          "t_factor * rms: the half-width of the band of ZANFO.PLT, the plot script's "
          "approximation of a 95% band of the points; predict(x, interval=\"prediction\") "
          "gives the exact one.");
    visit("condition", &fit_result::condition,
          "Condition estimate of the normal equations with every term scaled to unit size; "
          "from 1e15 on the fit is rank-deficient.");
    visit("y_min", &fit_result::Ymin, "The smallest of the data's Y and the fitted values.");
    visit("y_max", &fit_result::Ymax, "The largest of the data's Y and the fitted values.");
    visit("ssr", &fit_result::ssr, "Sum of the squared residuals, points * rms**2.");
    visit("centered_tss", &fit_result::centered_tss,
          "Sum of the squares of Y about its mean: the total sum of squares of R**2.");
}

// The failures of a setup, as the program tests them at start-up: Nc 2 to 5
// (typed: the argument as typed, to say when it was read as octal), No at
// least 0, at most 90 terms.
std::optional<fit_error> check_columns(int Nc, std::string_view typed = {});
std::optional<fit_error> check_order(int No);
std::optional<fit_error> check_terms(int Nc, int No);

// What a run says before it reads anything (this build's arithmetic, a
// ZANFO_THREADS that cannot be used, when options.threads is 0), and the
// passes' options the fit is made with.
pass_options prepare_passes(const fit_options& options, finding_sink& findings);

struct fit_request {
    int Nc = 0;
    int No = 0;
    pass_options passes;
    // ZANFO.OUT written in the current directory during the second pass, as
    // the program does.
    bool write_comparison = false;
};

// A fit that was made: its figures, and what its result files are written
// from. It reads its source again for ZANFO.OUT: the source must outlive it.
class fit_outcome {
  public:
    fit_outcome(fit_outcome&&) noexcept;
    fit_outcome& operator=(fit_outcome&&) noexcept;
    ~fit_outcome();

    [[nodiscard]] const fit_result& result() const { return result_; }

  private:
    fit_outcome();
    friend std::variant<fit_outcome, fit_error> fit(const fit_request&, data_source&, finding_sink&,
                                                    std::ostream&);
    friend std::optional<fit_error> write_comparison(fit_outcome&, const std::string&,
                                                     finding_sink&, std::ostream&);
    friend std::optional<fit_error> write_code(const fit_outcome&, const std::string&,
                                               finding_sink&, std::ostream&);
    friend std::optional<fit_error> write_plot(const fit_outcome&, const std::string&,
                                               finding_sink&, std::ostream&);
    friend std::string code_text(const fit_outcome&);
    friend void predict(const fit_outcome&, const point_arrays&, std::span<double>);
    friend std::vector<double> normal_inverse(const fit_outcome&);
    // A fit whose passes were made over parts of the data elsewhere.
    friend class parted_fit;

    std::unique_ptr<run_state> state_;
    pass_options passes_;
    fit_result result_;
};

// The fit of the points of source: the first pass, the solve, the second
// pass and the statistics, the report on console, the findings as they are
// made; or the program's failure.
std::variant<fit_outcome, fit_error> fit(const fit_request& request, data_source& source,
                                         finding_sink& findings, std::ostream& console);

// The result files of a fit in folder (empty: the current directory), as
// the program writes them. ZANFO.OUT is made by a second pass over the
// points: data that changed since the fit fail it.
std::optional<fit_error> write_comparison(fit_outcome& outcome, const std::string& folder,
                                          finding_sink& findings, std::ostream& console);
std::optional<fit_error> write_code(const fit_outcome& outcome, const std::string& folder,
                                    finding_sink& findings, std::ostream& console);
std::optional<fit_error> write_plot(const fit_outcome& outcome, const std::string& folder,
                                    finding_sink& findings, std::ostream& console);

// The text of ZANFO.COD.
std::string code_text(const fit_outcome& outcome);

// The version of this build as the banner names it ("V1.0").
std::string_view program_version();

// Removes the temporary files of the result files being written, for a
// process that ends while a write still runs (Python's end with a daemon
// thread writing); async-signal-safe.
void remove_result_temporaries();

// The fitted values at the rows of X (Y is not read), as the passes compute
// them, into Yfit.
void predict(const fit_outcome& outcome, const point_arrays& X, std::span<double> Yfit);

// The inverse of the normal matrix the coefficients were solved from
// (terms x terms, row-major): times the residual variance, their
// covariance. Made from the first pass's sums, without reading the points;
// empty where the equations are singular in working precision.
std::vector<double> normal_inverse(const fit_outcome& outcome);

// The same of a fit known by its columns, order and coefficients alone (a
// fit restored without its data), which is_fit_of accepts: Nc and No as
// the checks above pass them, one coefficient per term.
bool is_fit_of(int Nc, int No, std::span<const double> coefficients);
void predict(int Nc, int No, std::span<const double> coefficients, const point_arrays& X,
             std::span<double> Yfit);

} // namespace zanfo
