#pragma once
// One fit kept with its source and its findings, for a caller that makes it
// step by step and asks for its parts later, as the Python module does: the
// options, a source, the fit, then any of the writers. Each step is one of
// fit.hpp's functions; a failure comes back as a value.
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "driver/fit.hpp"

namespace zanfo {

class fit_session {
  public:
    // console takes the report as the program prints it and findings each
    // finding as it is made; either may be null (the session keeps its
    // findings then).
    explicit fit_session(std::ostream* console = nullptr, finding_sink* findings = nullptr);
    fit_session(const fit_session&) = delete;
    fit_session& operator=(const fit_session&) = delete;
    ~fit_session();

    // What a run says before it reads anything (see prepare_passes); fit()
    // does it when it was not done.
    void prepare(const fit_options& options);

    // The source of the points: the data file as the program opens it (the
    // failure has the program's message and reason), files read in order as
    // one data set, or arrays, which must stay as they are for as long as
    // the session uses them.
    std::optional<fit_error> open_file(const char* path);
    std::optional<fit_error> open_files(const std::vector<std::string>& paths);
    // The same files by other paths (absolute ones, from another directory),
    // named as shown (the paths as first typed) in the report and ZANFO.PLT.
    std::optional<fit_error> open_files(const std::vector<std::string>& paths,
                                        const std::vector<std::string>& shown);
    void use_arrays(const point_arrays& arrays);
    // The data path as the report prints it and ZANFO.PLT names it: upper-cased.
    [[nodiscard]] const std::string& data_path() const { return source_.name(); }
    // Size and modification time of each data file as it was opened; none
    // for arrays.
    [[nodiscard]] std::vector<file_stamp> file_stamps() const;
    // Of arrays, the digest of the values the fit read (0 for files): a
    // fit made again from a copy of them meets the same.
    [[nodiscard]] std::uint64_t arrays_digest() const { return source_.digest(); }

    // The fit (see zanfo::fit); with write_comparison, ZANFO.OUT is written
    // in the current directory during the second pass, as the program does.
    std::optional<fit_error> fit(int Nc, int No, bool write_comparison = false);

    // After a fit: its figures (all zero when none was made), and every
    // finding so far in the order found.
    [[nodiscard]] const fit_result& result() const;
    [[nodiscard]] const std::vector<finding>& findings() const { return findings_->all(); }

    // The text of ZANFO.COD; empty when no fit was made.
    [[nodiscard]] std::string code_text() const;

    // The result files in folder (empty: the current directory), as the
    // program writes them; a session without a fit writes none.
    std::optional<fit_error> write_comparison(const std::string& folder = {});
    std::optional<fit_error> write_code(const std::string& folder = {});
    std::optional<fit_error> write_plot(const std::string& folder = {});

    // The fitted values at the rows of X (Y is not read), as the passes
    // compute them, into Yfit; nothing without a fit.
    void predict(const point_arrays& X, std::span<double> Yfit) const;

    // The inverse of the fit's normal matrix (see zanfo::normal_inverse);
    // empty without a fit.
    [[nodiscard]] std::vector<double> normal_inverse() const;

  private:
    std::ostream* console_;
    std::ostream discard_{nullptr};
    finding_sink own_findings_;
    finding_sink* findings_;
    data_source source_;
    fit_options options_;
    std::optional<pass_options> passes_;
    std::optional<fit_outcome> outcome_;
};

} // namespace zanfo
