/*
 * Holds one fit between calls: a source is opened, the passes' options are settled, the fit is
 * made, and its outcome is kept for the calls that write or evaluate it. Those later calls turn on
 * outcome_: without one they return a failure or an empty result, or do nothing.
 */
#include "driver/fit_session.hpp"

#include <utility>

namespace zanfo {
namespace {

const fit_error no_fit{"no fit was made", ""};

} // namespace

// A null argument is replaced by the session's own member, so the two pointers are never null;
// they may point into the session itself, which is why it can't be copied.
fit_session::fit_session(std::ostream* console, finding_sink* findings)
    : console_(console != nullptr ? console : &discard_),
      findings_(findings != nullptr ? findings : &own_findings_) {}

// Members are destroyed in reverse order of declaration, so outcome_ goes before source_, which
// must outlive it.
fit_session::~fit_session() = default;

void fit_session::prepare(const fit_options& options) {
    options_ = options;
    passes_ = prepare_passes(options, *findings_);
}

std::optional<fit_error> fit_session::open_file(const char* path) {
    return open_files({std::string(path)});
}

std::optional<fit_error> fit_session::open_files(const std::vector<std::string>& paths) {
    if (std::optional<source_failure> failed = source_.open_files(paths))
        return fit_error{std::move(failed->message), std::move(failed->reason)};
    return std::nullopt;
}

std::optional<fit_error> fit_session::open_files(const std::vector<std::string>& paths,
                                                 const std::vector<std::string>& shown) {
    std::optional<fit_error> failed = open_files(paths);
    // The shown names are set only once the files are open.
    if (!failed) source_.show_as(shown);
    return failed;
}

std::vector<file_stamp> fit_session::file_stamps() const {
    std::vector<file_stamp> stamps;
    for (std::size_t part = 0; const data_file* file = source_.file(part); ++part)
        stamps.push_back(file->stamp_at_open());
    return stamps;
}

void fit_session::use_arrays(const point_arrays& arrays) { source_.use_arrays(arrays); }

std::optional<fit_error> fit_session::fit(int Nc, int No, bool write_comparison) {
    // Options settled once serve every later fit, until prepare() is called again.
    if (!passes_) prepare(options_);
    // Dropped before the new fit is tried: after a failure, result() gives zeros, not the earlier
    // fit's figures.
    outcome_.reset();
    std::variant<fit_outcome, fit_error> made =
        zanfo::fit({Nc, No, *passes_, write_comparison}, source_, *findings_, *console_);
    if (fit_error* error = std::get_if<fit_error>(&made)) return std::move(*error);
    outcome_.emplace(std::move(std::get<fit_outcome>(made)));
    return std::nullopt;
}

const fit_result& fit_session::result() const {
    // Static, because a reference to it is returned.
    static const fit_result none;
    return outcome_ ? outcome_->result() : none;
}

std::string fit_session::code_text() const {
    return outcome_ ? zanfo::code_text(*outcome_) : std::string();
}

std::optional<fit_error> fit_session::write_comparison(const std::string& folder) {
    if (!outcome_) return no_fit;
    return zanfo::write_comparison(*outcome_, folder, *findings_, *console_);
}

std::optional<fit_error> fit_session::write_code(const std::string& folder) {
    if (!outcome_) return no_fit;
    return zanfo::write_code(*outcome_, folder, *findings_, *console_);
}

std::optional<fit_error> fit_session::write_plot(const std::string& folder) {
    if (!outcome_) return no_fit;
    return zanfo::write_plot(*outcome_, folder, *findings_, *console_);
}

void fit_session::predict(const point_arrays& X, std::span<double> Yfit) const {
    if (outcome_) zanfo::predict(*outcome_, X, Yfit);
}

std::vector<double> fit_session::normal_inverse() const {
    // Singular equations give an empty vector too, so empty alone doesn't mean that no fit was
    // made.
    if (!outcome_) return {};
    return zanfo::normal_inverse(*outcome_);
}

} // namespace zanfo
