#pragma once
// A fit over data in many parts (the files of a list, byte ranges of a
// large file on line boundaries, chunks of arrays), each part read where it
// lies, on a cluster's workers. Each pass over a part gives a value that
// travels as bytes; the client joins the values in part order, whatever
// order the parts were done in, so the same list of parts gives the same
// bits on any number of workers, and a list of one part the program's.
//
// A part is read alone, its lines counted from its first: until the parts
// before it are joined nobody knows where they stand. The one part that
// ends the fit (a line that does not scan, data that end before their
// file) is read again with the names of the whole data and the notes
// before it, so that what is said of it is what the program says.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assess/fit_statistics.hpp"
#include "assess/influence.hpp"
#include "assess/printed_fit.hpp"
#include "base/finding.hpp"
#include "driver/fit.hpp"
#include "fit/data_ranges.hpp"
#include "input/line_notes.hpp"
#include "input/missing_comment.hpp"
#include "sources/data_source.hpp"
#include "sources/point_arrays.hpp"

namespace zanfo {

// A part: the lines that begin in bytes [range.begin, range.end) of the
// file at path, or the rows of arrays (path empty); named as names says.
struct data_part {
    std::string path;
    std::string shown; // the path as the user typed it, for what is said of it; empty: path
    byte_range range;
    const point_arrays* arrays = nullptr;
    part_names names;
};

// What the first pass gathers over one part.
struct part_sums {
    int Nc = 0;
    int No = 0;
    int terms = 0;
    std::vector<double> triangle; // the lower triangle of the normal matrix, row by row
    std::vector<double> rhs;
    std::int64_t lines = 0;
    std::int64_t points = 0;
    data_ranges ranges;
    data_notes notes;        // lines counted from the part's first
    missing_comment missing; // likewise
    first_pass_bars bars;    // of the part's pieces, for the second pass's watch
    bool ends_data = false;
    file_look look;   // of the part's file
    file_stamp stamp; // of the part's file as the pass opened it
    // The part ends the fit: the program's message and reason, the text it
    // printed on the way (a refused line) and the findings made before.
    std::optional<fit_error> failure;
    std::string console;
    std::vector<finding> findings;
    std::string early_end; // the note on data that end before their file
};

// The first pass over one part; earlier, when given, are the notes of the
// data before it, which what a refused line is held to comes from.
part_sums first_pass_of_part(const data_part& part, int Nc, int No, unsigned threads,
                             const data_notes* earlier = nullptr);

// What the second pass needs of the fit: the coefficients, and the ranges
// and points the code file's coefficients are checked on.
struct fit_basis {
    int Nc = 0;
    int No = 0;
    std::vector<double> coef;
    data_ranges ranges;
    std::int64_t points = 0;
    double Y_centre = 0.0; // the mean of Y, the centre of the second pass's spread of Y
    first_pass_bars bars;  // of every part's pieces: fewer lines enter each part's watch
};

// What the second pass gathers over one part.
struct part_comparison {
    comparison_sums sums;
    std::int64_t lines = 0;
    std::int64_t points = 0;
    printed_deviation worst; // its line that of the whole data
    int Nc = 0;
    influence_watch watch; // its lines those of the whole data
    std::optional<fit_error> failure;
};

// The second pass over one part, which the first pass found points points
// in: its share of ZANFO.OUT in folder unless folder is empty.
part_comparison comparison_pass_of_part(const data_part& part, const fit_basis& basis,
                                        std::int64_t points, const std::string& folder,
                                        unsigned threads);

// The values as bytes, and back; a text that is not one fails with a
// std::invalid_argument.
std::string to_bytes(const part_sums& sums);
std::string to_bytes(const part_comparison& comparison);
std::string to_bytes(const fit_basis& basis);
std::string to_bytes(const part_names& names);
std::string to_bytes(const data_notes& notes);
part_sums part_sums_from(std::string_view bytes);
part_comparison part_comparison_from(std::string_view bytes);
fit_basis fit_basis_from(std::string_view bytes);
part_names part_names_from(std::string_view bytes);
data_notes data_notes_from(std::string_view bytes);

// The sums of a later part added to those of the earlier ones, as their
// values combine; what the fit gets from many parts.
void add_later(part_sums& earlier, const part_sums& later);

struct run_state;

// The client's side: the parts' sums joined in part order, the solve, the
// parts' comparisons joined, the statistics; then a fit_outcome as fit()
// makes one, for the code file, the plot file and predictions. The report
// goes to console and the findings to findings as the program makes them.
class parted_fit {
  public:
    // paths: the files of the list in order (none: arrays); parts of a
    // file follow each other.
    parted_fit(int Nc, int No, std::vector<std::string> paths, std::ostream& console,
               finding_sink& findings);
    parted_fit(const parted_fit&) = delete;
    parted_fit& operator=(const parted_fit&) = delete;
    ~parted_fit();

    // What the report prints and ZANFO.PLT names, as for the list of files.
    [[nodiscard]] const std::string& name() const { return names_.name(); }

    // The sums of the next part, of file file (0 for arrays), and whether
    // it is the first part of its file. Returns false once the fit needs no
    // more parts: one ended it or ended the data.
    bool add_first(const part_sums& sums, std::size_t file, bool starts_file);
    // How the part that ended the fit is named, and the notes before it,
    // for it to be read again (first_pass_of_part with earlier).
    [[nodiscard]] part_names names_of(std::size_t part) const;
    [[nodiscard]] const data_notes& notes_before_end() const { return notes_before_end_; }
    // Whether the part joined last must be read again so: it ended the fit,
    // or the data before the end of its file with text behind them.
    [[nodiscard]] bool needs_again() const { return needs_again_; }
    // The part read again: its failure and notes stand for its first reading's.
    void end_with(const part_sums& again);
    // The parts the second pass reads: those the first pass joined.
    [[nodiscard]] std::size_t parts() const { return points_.size(); }
    [[nodiscard]] std::int64_t points_of(std::size_t part) const { return points_[part]; }

    // The end of the first pass and the solve; the error that ends the fit.
    std::optional<fit_error> solve();
    [[nodiscard]] fit_basis basis() const;
    // The second pass: ZANFO.OUT announced when written, then the parts'
    // comparisons in part order.
    void begin_comparison(bool write);
    std::optional<fit_error> add_comparison(const part_comparison& comparison);
    // The statistics and the fit's figures; the error that ends the fit.
    std::optional<fit_error> finish();

    // After finish(): the fit, for the code and plot files and predictions.
    [[nodiscard]] const fit_outcome& outcome() const;

  private:
    std::ostream& console_;
    finding_sink& findings_;
    std::vector<std::string> paths_;
    std::vector<file_look> looks_;
    std::vector<std::int64_t> starts_; // lines before each file
    std::size_t file_ = 0;             // of the part joined last
    part_sums joined_;
    bool more_ = true;
    bool needs_again_ = false;
    std::optional<fit_error> failure_;
    std::vector<std::int64_t> lines_before_; // of each part joined
    std::vector<std::int64_t> points_;
    std::vector<file_stamp> stamps_;
    std::vector<std::size_t> files_of_;
    data_notes notes_before_end_;
    data_source names_;
    std::optional<fit_outcome> outcome_;
    std::int64_t comparison_lines_ = 0;
    comparison_sums comparison_;
    printed_deviation worst_;
    influence_watch watch_;
};

} // namespace zanfo
