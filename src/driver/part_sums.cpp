/*
 * Fits data that are read in parts: the two passes run over each part, and their totals travel as
 * bytes and are joined in the order of the parts. first_pass_of_part gathers one part's normal
 * equations, ranges and notes; parted_fit joins them through add_first, takes a second run of the
 * ending part through end_with, and solves. Its basis() gives comparison_pass_of_part the
 * coefficients, and that pass's sums come back through begin_comparison, add_comparison and
 * finish. Each to_bytes has a reader that must take the same fields in the same order, since the
 * bytes carry no field names.
 */
#include "driver/part_sums.hpp"

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "assess/printed_fit.hpp"
#include "driver/data_passes.hpp"
#include "driver/fit_steps.hpp"
#include "driver/run_state.hpp"
#include "fit/normal_equations.hpp"
#include "fit/term_layout.hpp"
#include "input/refusal_reason.hpp"
#include "writers/write_comparison.hpp"

namespace zanfo {
namespace {

// The values go as the bytes of this machine's numbers: a cluster's
// workers and its client run the same build. A tag and the size of the
// value open each, so that bytes of another kind are refused, not misread.
constexpr std::uint32_t sums_tag = 0x5a534d31;       // "ZSM1"
constexpr std::uint32_t comparison_tag = 0x5a434d31; // "ZCM1"
constexpr std::uint32_t basis_tag = 0x5a42531;       // "ZBS1"
constexpr std::uint32_t names_tag = 0x5a4e4d31;      // "ZNM1"
constexpr std::uint32_t notes_tag = 0x5a4e5431;      // "ZNT1"

// Appends values to one string with no padding between them, so a value may start at any offset;
// byte_reader therefore copies values out instead of pointing at them.
class byte_writer {
  public:
    // Copies the value's own bytes, which is only meaningful for trivially copyable types: a
    // string or vector would send its pointers, so those go through put_text and put_doubles.
    template <class T> void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* bytes = static_cast<const char*>(static_cast<const void*>(&value));
        text_.append(bytes, sizeof value);
    }
    // The length goes first as 64 bits, so the text may hold any byte, zeros included: "abc" takes
    // 8 + 3 bytes.
    void put_text(std::string_view text) {
        put(static_cast<std::uint64_t>(text.size()));
        text_.append(text);
    }
    void put_doubles(std::span<const double> values) {
        put(static_cast<std::uint64_t>(values.size()));
        if (values.empty()) return;
        const auto* bytes = static_cast<const char*>(static_cast<const void*>(values.data()));
        text_.append(bytes, values.size() * sizeof(double));
    }
    // Moves the text out, so the writer is done with after this call.
    std::string take() { return std::move(text_); }

  private:
    std::string text_;
};

[[noreturn]] void refuse_bytes() {
    throw std::invalid_argument("not the bytes of a part's sums of this build");
}

// Reads what byte_writer wrote, front to back. bytes_ is a view that shrinks with each read: the
// caller's buffer must outlive the reader, and every read passes through take, which checks the
// length.
class byte_reader {
  public:
    explicit byte_reader(std::string_view bytes) : bytes_(bytes) {}
    template <class T> T get() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        // memcpy because the bytes at this offset need not be aligned for T.
        std::memcpy(&value, take(sizeof value), sizeof value);
        return value;
    }
    std::string get_text() {
        const auto n = static_cast<std::size_t>(get<std::uint64_t>());
        return std::string(take(n), n);
    }
    std::vector<double> get_doubles() {
        const auto n = static_cast<std::size_t>(get<std::uint64_t>());
        // The count is checked by division before anything is allocated: a wrong huge n would
        // otherwise ask for that much memory, and n * sizeof(double) could wrap round to a small
        // number that take accepts. With 20 bytes left, n may be 2 at most.
        if (n > bytes_.size() / sizeof(double)) refuse();
        std::vector<double> values(n);
        const char* bytes = take(n * sizeof(double));
        if (n > 0) std::memcpy(values.data(), bytes, n * sizeof(double));
        return values;
    }
    void expect(std::uint32_t tag) {
        if (get<std::uint32_t>() != tag) refuse();
    }
    // Bytes left over mean that writer and reader disagree on the fields, so they are refused like
    // bytes that run short.
    void expect_end() const {
        if (!bytes_.empty()) refuse();
    }

  private:
    [[noreturn]] static void refuse() { refuse_bytes(); }
    // Gives the start of the next n bytes and steps past them. The pointer leads into the caller's
    // buffer, and the bytes there do not end in a zero of their own.
    const char* take(std::size_t n) {
        if (n > bytes_.size()) refuse();
        const char* at = bytes_.data();
        bytes_.remove_prefix(n);
        return at;
    }
    std::string_view bytes_;
};

// One byte tells whether an error follows; without one, nothing more is written, and get_error
// stops after that byte too.
void put_error(byte_writer& out, const std::optional<fit_error>& error) {
    out.put(static_cast<std::uint8_t>(error.has_value()));
    if (!error) return;
    out.put_text(error->message);
    out.put_text(error->reason);
}

std::optional<fit_error> get_error(byte_reader& in) {
    if (in.get<std::uint8_t>() == 0) return std::nullopt;
    fit_error error;
    error.message = in.get_text();
    error.reason = in.get_text();
    return error;
}

// Only the counts that lines have: of the 64 a line can have, a file
// shows one or two.
void put_notes(byte_writer& out, const data_notes& notes) {
    for (std::size_t k = 0; k < note_kind_count; ++k) {
        out.put(notes.first_line[k]);
        out.put_text(notes.first_text[k]);
        out.put(notes.lines[k]);
    }
    // The number of entries that follow, not a sum of lines: with 10 lines at index 3 and 2 lines
    // at index 4, counts is 2, and each entry carries its index so that get_notes can put it back.
    std::uint32_t counts = 0;
    for (const std::int64_t n : notes.lines_with_count) counts += n != 0;
    out.put(counts);
    for (std::size_t c = 0; c < notes.lines_with_count.size(); ++c) {
        if (notes.lines_with_count[c] == 0) continue;
        out.put(static_cast<std::uint32_t>(c));
        out.put(notes.first_with_count[c]);
        out.put(notes.shape_with_count[c]);
        out.put(notes.lines_with_count[c]);
    }
    out.put(notes.first_star_line);
    out.put(static_cast<std::uint64_t>(notes.star_run));
    out.put(notes.star_shape);
    out.put(notes.star_lines);
    out.put(notes.comment_lines);
    out.put(notes.Nc);
}

data_notes get_notes(byte_reader& in) {
    data_notes notes;
    for (std::size_t k = 0; k < note_kind_count; ++k) {
        notes.first_line[k] = in.get<std::int64_t>();
        notes.first_text[k] = in.get_text();
        notes.lines[k] = in.get<std::int64_t>();
    }
    const auto counts = in.get<std::uint32_t>();
    for (std::uint32_t i = 0; i < counts; ++i) {
        const auto c = in.get<std::uint32_t>();
        // The index comes from the bytes, so it is checked before it is used to write into the
        // arrays. Counts that were not sent keep the values a new data_notes has.
        if (c >= notes.lines_with_count.size())
            throw std::invalid_argument("not the bytes of a part's sums of this build");
        notes.first_with_count[c] = in.get<std::int64_t>();
        notes.shape_with_count[c] = in.get<line_shape>();
        notes.lines_with_count[c] = in.get<std::int64_t>();
    }
    notes.first_star_line = in.get<std::int64_t>();
    notes.star_run = static_cast<std::size_t>(in.get<std::uint64_t>());
    notes.star_shape = in.get<line_shape>();
    notes.star_lines = in.get<std::int64_t>();
    notes.comment_lines = in.get<std::int64_t>();
    notes.Nc = in.get<int>();
    return notes;
}

// The columns a fit of Nc has, for the values kept per column; none for a
// count the setup refuses.
std::size_t columns_of(int Nc) { return Nc >= 1 && Nc <= 5 ? static_cast<std::size_t>(Nc) : 0; }

// The count goes before the values, and only the values in use are sent; get_missing needs it to
// know where the next field begins.
void put_missing(byte_writer& out, const missing_comment& note) {
    out.put(note.line);
    out.put(static_cast<std::uint64_t>(note.count));
    for (std::size_t i = 0; i < note.count; ++i) out.put(note.values[i]);
}

missing_comment get_missing(byte_reader& in) {
    missing_comment note;
    note.line = in.get<std::int64_t>();
    const auto count = in.get<std::uint64_t>();
    // Compared as 64 bits, before the cast, so that a count too large for the array cannot be
    // shortened into one that fits.
    if (count > note.values.size()) refuse_bytes();
    note.count = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < note.count; ++i) note.values[i] = in.get<double>();
    return note;
}

// Only the values that count: the smallest of as many pieces as there
// were, up to the room, of the fit's columns.
void put_bars(byte_writer& out, const first_pass_bars& bars, int Nc) {
    out.put(static_cast<std::uint64_t>(bars.pieces));
    // pieces may be larger than the room, as it counts all the pieces there were; the arrays hold
    // no more than influence_room of them. With 3 pieces, room for them and Nc = 2, 2 * 3 pairs of
    // lo and hi are written.
    const std::size_t kept = std::min(bars.pieces, influence_room);
    for (std::size_t c = 0; c < columns_of(Nc); ++c)
        for (std::size_t i = 0; i < kept; ++i) {
            out.put(bars.lo[c][i]);
            out.put(bars.hi[c][i]);
        }
}

// How many values to read is worked out from pieces and Nc just as put_bars does it, so Nc has to
// be read before the bars. An Nc outside 1 to 5 gives no columns, so a wrong one cannot lead
// outside the arrays.
first_pass_bars get_bars(byte_reader& in, int Nc) {
    first_pass_bars bars;
    bars.pieces = static_cast<std::size_t>(in.get<std::uint64_t>());
    // The same limit as in put_bars; it also keeps the loop inside the arrays whatever pieces
    // says.
    const std::size_t kept = std::min(bars.pieces, influence_room);
    for (std::size_t c = 0; c < columns_of(Nc); ++c)
        for (std::size_t i = 0; i < kept; ++i) {
            bars.lo[c][i] = in.get<double>();
            bars.hi[c][i] = in.get<double>();
        }
    return bars;
}

// The lines of the lists and only the fit's columns of their values; the
// lists' bars are made again as the client joins them.
void put_lines(byte_writer& out, std::span<const influence_line> lines, std::size_t columns) {
    out.put(static_cast<std::uint32_t>(lines.size()));
    for (const influence_line& l : lines) {
        out.put(l.line);
        for (std::size_t c = 0; c < columns; ++c) out.put(l.values[c]);
        out.put(l.residual);
    }
}

// Fills the front of the list and returns how many lines it read, which the caller keeps as the
// list's size; entries behind that are left as they were. More lines than the list has room for
// are refused.
std::size_t get_lines(byte_reader& in, std::span<influence_line> lines, std::size_t columns) {
    const auto n = in.get<std::uint32_t>();
    if (n > lines.size()) refuse_bytes();
    for (std::size_t i = 0; i < n; ++i) {
        influence_line& l = lines[i];
        l.line = in.get<std::int64_t>();
        for (std::size_t c = 0; c < columns; ++c) l.values[c] = in.get<double>();
        l.residual = in.get<double>();
    }
    return n;
}

// The lists of lo and hi alternate column by column, and worst comes last; get_watch relies on
// this order and on the same Nc.
void put_watch(byte_writer& out, const influence_watch& watch, int Nc) {
    const std::size_t columns = columns_of(Nc);
    for (std::size_t c = 0; c < columns; ++c) {
        put_lines(out, {watch.lo[c].at.data(), watch.lo[c].size}, columns);
        put_lines(out, {watch.hi[c].at.data(), watch.hi[c].size}, columns);
    }
    put_lines(out, {watch.worst.data(), watch.worst_size}, columns);
}

void get_watch(byte_reader& in, influence_watch& watch, int Nc) {
    const std::size_t columns = columns_of(Nc);
    for (std::size_t c = 0; c < columns; ++c) {
        watch.lo[c].size = get_lines(in, watch.lo[c].at, columns);
        watch.hi[c].size = get_lines(in, watch.hi[c].at, columns);
    }
    watch.worst_size = get_lines(in, watch.worst, columns);
}

// The run state a pass over a part needs: the setup and the names of the
// variables, as fit() makes them.
void set_up(run_state& state, int Nc, int No) {
    state.setup.Nc = Nc;
    state.setup.No = No;
    state.setup.terms = static_cast<int>(count_terms(Nc, No));
    if (Nc == 2) state.variable_names[0].resize(1);
    state.coef.assign(static_cast<std::size_t>(state.setup.terms), 0.0);
}

// Opens either the arrays or the file of a part; arrays take precedence, and that way returns no
// failure.
std::optional<fit_error> open_part(data_source& source, const data_part& part) {
    if (part.arrays != nullptr) {
        source.use_array_part(*part.arrays, part.names);
        return std::nullopt;
    }
    // Only a reason that begins with the path is changed. With path "run/a.dat" and shown "a.dat",
    // "run/a.dat: no such file" becomes "a.dat: no such file"; a reason that starts otherwise
    // stays whole.
    if (std::optional<source_failure> failed =
            source.open_part(part.path, part.range, part.names)) {
        // The worker opens the file by a path from the client's directory;
        // the user is told of the path he gave.
        if (!part.shown.empty() && failed->reason.starts_with(part.path))
            failed->reason.replace(0, part.path.size(), part.shown);
        return fit_error{failed->message, failed->reason};
    }
    return std::nullopt;
}

// The first check that fails gives the error. The number of terms is looked at last, so
// check_terms only sees an Nc and No that passed their own checks.
std::optional<fit_error> check_setup(int Nc, int No) {
    std::optional<fit_error> error = check_columns(Nc);
    if (!error) error = check_order(No);
    if (!error) error = check_terms(Nc, No);
    return error;
}

} // namespace

// Runs the first pass over one part and packs what add_first needs. A failure is returned in the
// sums rather than thrown: one before the pass leaves the rest nearly empty, while one in the pass
// still brings console and findings, which end_with prints.
part_sums first_pass_of_part(const data_part& part, int Nc, int No, unsigned threads,
                             const data_notes* earlier) {
    part_sums sums;
    sums.Nc = Nc;
    sums.No = No;
    if ((sums.failure = check_setup(Nc, No))) return sums;
    run_state state;
    set_up(state, Nc, No);
    sums.terms = state.setup.terms;
    data_source source;
    state.source = &source;
    if ((sums.failure = open_part(source, part))) return sums;
    // The look and the stamp are taken before the pass, while the source is open. The start of the
    // file is only examined if the file has bytes; without a file both keep their initial values.
    if (const data_file* file = source.file(0)) {
        sums.stamp = file->stamp_at_open();
        sums.look.size = file->stamp_at_open().size;
        if (sums.look.size > 0) sums.look.binary = binary_file_text(file->look_at_start());
    }
    // Starting from the notes of the earlier parts lets a second run of the ending part report on
    // all lines up to the end. Such a result is meant for end_with; joined through add_first, it
    // would bring the earlier notes in twice.
    if (earlier != nullptr) state.notes = *earlier;
    std::ostringstream console;
    finding_sink findings;
    pass_options options;
    // A request for 0 threads becomes 1.
    options.threads = std::max(threads, 1U);
    normal_sums gathered;
    sums.failure = guarded([&] { gathered = sums_of_source(state, console, findings, options); });
    // Outside the guarded call, so that the source is closed after a failed pass too.
    source.close();
    sums.console = console.str();
    sums.findings = findings.all();
    if (sums.failure) return sums;
    const auto n = static_cast<std::size_t>(sums.terms);
    // Only the lower triangle is kept, row by row, with entry (p, q) at p * (p + 1) / 2 + q. For n
    // = 3 that is 6 values instead of 9, in the order 00, 10, 11, 20, 21, 22, and entry (2, 1)
    // stands at index 4. solve() unpacks it with the same two loops.
    sums.triangle.reserve(n * (n + 1) / 2);
    for (std::size_t p = 0; p < n; ++p)
        for (std::size_t q = 0; q <= p; ++q) sums.triangle.push_back(gathered.matrix[p * n + q]);
    sums.rhs = std::move(gathered.rhs);
    sums.lines = gathered.lines;
    sums.points = gathered.points;
    sums.ranges = gathered.ranges;
    sums.ends_data = gathered.ends_data;
    sums.notes = std::move(state.notes);
    sums.missing = state.missing;
    sums.bars = *state.influence_bars;
    sums.early_end = std::move(state.early_end);
    return sums;
}

// Runs the second pass over one part with the coefficients of the whole fit. basis must come from
// a solved parted_fit; points is the number of points the first pass found in this same part, not
// in all the data.
part_comparison comparison_pass_of_part(const data_part& part, const fit_basis& basis,
                                        std::int64_t points, const std::string& folder,
                                        unsigned threads) {
    part_comparison comparison;
    if ((comparison.failure = check_setup(basis.Nc, basis.No))) return comparison;
    run_state state;
    set_up(state, basis.Nc, basis.No);
    // set_up has sized the zero coefficients by Nc and No, so this refuses a basis whose parts do
    // not belong together before its values are used.
    if (basis.coef.size() != state.coef.size())
        throw std::invalid_argument("the fit's coefficients are not those of its terms");
    state.coef = basis.coef;
    state.ranges = basis.ranges;
    state.printed = make_printed_fit(basis.Nc, basis.No, state.coef, basis.ranges, basis.points);
    state.Y_centre = basis.Y_centre;
    *state.influence_bars = basis.bars;
    // What a second reading of the part must meet.
    state.points = points;
    data_source source;
    state.source = &source;
    if ((comparison.failure = open_part(source, part))) return comparison;
    std::ostringstream console;
    finding_sink findings;
    pass_options options;
    options.threads = std::max(threads, 1U);
    // The results are copied inside the guarded call: if the pass fails, the sums, lines, worst
    // and watch keep their initial values and only failure speaks.
    comparison.failure = guarded([&] {
        const comparison_totals totals =
            comparison_pass(state, console, findings, options, {!folder.empty(), folder});
        comparison.sums = totals.sums;
        comparison.lines = totals.lines;
        comparison.worst = totals.worst_printed;
        comparison.watch = *totals.influence;
    });
    // Needed by put_watch and get_watch to know how many columns to send, and by add_comparison to
    // check the fit.
    comparison.Nc = basis.Nc;
    source.close();
    comparison.points = points;
    return comparison;
}

std::string to_bytes(const part_sums& sums) {
    byte_writer out;
    out.put(sums_tag);
    out.put(sums.Nc);
    out.put(sums.No);
    out.put(sums.terms);
    out.put_doubles(sums.triangle);
    out.put_doubles(sums.rhs);
    out.put(sums.lines);
    out.put(sums.points);
    out.put(sums.ranges);
    put_notes(out, sums.notes);
    put_missing(out, sums.missing);
    // Nc is written well before the bars because get_bars needs it for their number.
    put_bars(out, sums.bars, sums.Nc);
    out.put(static_cast<std::uint8_t>(sums.ends_data));
    out.put(sums.look.size);
    out.put_text(sums.look.binary);
    out.put(sums.stamp);
    put_error(out, sums.failure);
    out.put_text(sums.console);
    // Findings go one by one with their number first, since their texts differ in length.
    out.put(static_cast<std::uint64_t>(sums.findings.size()));
    for (const finding& f : sums.findings) {
        out.put(f.kind);
        out.put_text(f.text);
        out.put(f.line);
    }
    out.put_text(sums.early_end);
    return out.take();
}

part_sums part_sums_from(std::string_view bytes) {
    byte_reader in(bytes);
    in.expect(sums_tag);
    part_sums sums;
    sums.Nc = in.get<int>();
    sums.No = in.get<int>();
    sums.terms = in.get<int>();
    sums.triangle = in.get_doubles();
    sums.rhs = in.get_doubles();
    sums.lines = in.get<std::int64_t>();
    sums.points = in.get<std::int64_t>();
    sums.ranges = in.get<data_ranges>();
    sums.notes = get_notes(in);
    sums.missing = get_missing(in);
    sums.bars = get_bars(in, sums.Nc);
    sums.ends_data = in.get<std::uint8_t>() != 0;
    sums.look.size = in.get<std::int64_t>();
    sums.look.binary = in.get_text();
    sums.stamp = in.get<file_stamp>();
    sums.failure = get_error(in);
    sums.console = in.get_text();
    const auto findings = in.get<std::uint64_t>();
    // The list grows as findings are read, with no memory set aside by the count: a wrong count
    // ends in a refusal once the bytes run out.
    for (std::uint64_t i = 0; i < findings; ++i) {
        finding f;
        f.kind = in.get<finding_kind>();
        f.text = in.get_text();
        f.line = in.get<std::int64_t>();
        sums.findings.push_back(std::move(f));
    }
    sums.early_end = in.get_text();
    in.expect_end();
    // A failed part has an empty triangle and rhs, so sizes are only checked without a failure.
    // For 3 terms, rhs must hold 3 values and triangle 6; add_later depends on this, as it indexes
    // both by the earlier part's sizes. A negative number of terms is taken as 0 rather than cast
    // to a huge size.
    const auto n = static_cast<std::size_t>(std::max(sums.terms, 0));
    if (!sums.failure && (sums.rhs.size() != n || sums.triangle.size() != n * (n + 1) / 2))
        throw std::invalid_argument("not the bytes of a part's sums of this build");
    return sums;
}

std::string to_bytes(const part_comparison& comparison) {
    byte_writer out;
    out.put(comparison_tag);
    out.put(comparison.sums);
    out.put(comparison.lines);
    out.put(comparison.points);
    out.put(comparison.worst);
    out.put(comparison.Nc);
    put_watch(out, comparison.watch, comparison.Nc);
    put_error(out, comparison.failure);
    return out.take();
}

part_comparison part_comparison_from(std::string_view bytes) {
    byte_reader in(bytes);
    in.expect(comparison_tag);
    part_comparison comparison;
    comparison.sums = in.get<comparison_sums>();
    comparison.lines = in.get<std::int64_t>();
    comparison.points = in.get<std::int64_t>();
    comparison.worst = in.get<printed_deviation>();
    comparison.Nc = in.get<int>();
    // Nc has just been read and sets the number of columns here, so these two lines cannot change
    // places.
    get_watch(in, comparison.watch, comparison.Nc);
    comparison.failure = get_error(in);
    in.expect_end();
    return comparison;
}

std::string to_bytes(const fit_basis& basis) {
    byte_writer out;
    out.put(basis_tag);
    out.put(basis.Nc);
    out.put(basis.No);
    out.put_doubles(basis.coef);
    out.put(basis.ranges);
    out.put(basis.points);
    out.put(basis.Y_centre);
    put_bars(out, basis.bars, basis.Nc);
    return out.take();
}

// The number of coefficients is not compared with the terms here; comparison_pass_of_part does
// that before it uses them.
fit_basis fit_basis_from(std::string_view bytes) {
    byte_reader in(bytes);
    in.expect(basis_tag);
    fit_basis basis;
    basis.Nc = in.get<int>();
    basis.No = in.get<int>();
    basis.coef = in.get_doubles();
    basis.ranges = in.get<data_ranges>();
    basis.points = in.get<std::int64_t>();
    basis.Y_centre = in.get<double>();
    basis.bars = get_bars(in, basis.Nc);
    in.expect_end();
    return basis;
}

std::string to_bytes(const part_names& names) {
    byte_writer out;
    out.put(names_tag);
    out.put(static_cast<std::uint64_t>(names.paths.size()));
    for (const std::string& path : names.paths) out.put_text(path);
    out.put(static_cast<std::uint64_t>(names.starts.size()));
    for (const std::int64_t start : names.starts) out.put(start);
    out.put(static_cast<std::uint64_t>(names.files));
    out.put(names.lines_before);
    // One byte tells whether a stamp follows; parts of arrays have none.
    out.put(static_cast<std::uint8_t>(names.first_stamp.has_value()));
    if (names.first_stamp) out.put(*names.first_stamp);
    return out.take();
}

part_names part_names_from(std::string_view bytes) {
    byte_reader in(bytes);
    in.expect(names_tag);
    part_names names;
    const auto paths = in.get<std::uint64_t>();
    for (std::uint64_t i = 0; i < paths; ++i) names.paths.push_back(in.get_text());
    const auto starts = in.get<std::uint64_t>();
    for (std::uint64_t i = 0; i < starts; ++i) names.starts.push_back(in.get<std::int64_t>());
    names.files = static_cast<std::size_t>(in.get<std::uint64_t>());
    names.lines_before = in.get<std::int64_t>();
    if (in.get<std::uint8_t>() != 0) names.first_stamp = in.get<file_stamp>();
    in.expect_end();
    return names;
}

std::string to_bytes(const data_notes& notes) {
    byte_writer out;
    out.put(notes_tag);
    put_notes(out, notes);
    return out.take();
}

data_notes data_notes_from(std::string_view bytes) {
    byte_reader in(bytes);
    in.expect(notes_tag);
    data_notes notes = get_notes(in);
    in.expect_end();
    return notes;
}

// Joins a part to the sums of all parts before it, so the parts must come in order and be of the
// same fit. failure, console, findings and early_end are not joined; add_first and end_with deal
// with those.
void add_later(part_sums& earlier, const part_sums& later) {
    // The later part's totals are added to the earlier ones' as one sum
    // each: not the rounding of one pass over both, which adds each
    // observation to the running total (docs/cluster.md).
    for (std::size_t i = 0; i < earlier.triangle.size(); ++i)
        earlier.triangle[i] += later.triangle[i];
    for (std::size_t i = 0; i < earlier.rhs.size(); ++i) earlier.rhs[i] += later.rhs[i];
    // The notes, the missing comment and the ranges take earlier.lines as the number of lines
    // before the later part, so they have to be joined before it grows. With 100 lines so far and
    // 40 more to come, they must be handed 100, not 140.
    add_later(earlier.notes, later.notes, earlier.lines);
    add_later(earlier.missing, later.missing, earlier.lines);
    add_bars(earlier.bars, later.bars, earlier.Nc);
    earlier.ranges = combine(earlier.ranges, later.ranges, earlier.lines);
    earlier.lines += later.lines;
    earlier.points += later.points;
    earlier.ends_data = later.ends_data;
}

// starts_ has at least one entry, for data from arrays that have no path. If Nc or No is refused,
// failure_ is set and more_ is false, so add_first takes no part and solve returns the failure.
parted_fit::parted_fit(int Nc, int No, std::vector<std::string> paths, std::ostream& console,
                       finding_sink& findings)
    : console_(console), findings_(findings), paths_(std::move(paths)), looks_(paths_.size()),
      starts_(std::max<std::size_t>(paths_.size(), 1), 0) {
    outcome_.emplace(fit_outcome());
    names_.name_parts(paths_, looks_, starts_);
    joined_.Nc = Nc;
    joined_.No = No;
    if ((failure_ = check_setup(Nc, No))) {
        more_ = false;
        return;
    }
    run_state& state = *outcome_->state_;
    set_up(state, Nc, No);
    joined_.terms = state.setup.terms;
    const auto n = static_cast<std::size_t>(joined_.terms);
    joined_.triangle.assign(n * (n + 1) / 2, 0.0);
    joined_.rhs.assign(n, 0.0);
    console_ << "reading data file\n";
}

parted_fit::~parted_fit() = default;

// Takes the next part in file order and returns whether another is wanted. The part that ends the
// data is still joined; a failed part is not, but its place in the lists is kept so that names_of
// can describe it for a second run.
bool parted_fit::add_first(const part_sums& sums, std::size_t file, bool starts_file) {
    if (!more_) return false;
    // Only a part at the start of a file has seen the file's first bytes, so later parts must not
    // overwrite the look.
    if (file < looks_.size() && starts_file) looks_[file] = sums.look;
    // A file starts with the lines behind its last part, wherever that
    // ended; a file that holds no line starts where the next one does.
    if (file < starts_.size() && file != file_)
        for (std::size_t f = file_ + 1; f <= file; ++f) starts_[f] = joined_.lines;
    file_ = file;
    // Recorded before the part is joined: this is the number of lines in front of it. The lists
    // all share the part's index, and names_of reads them by it.
    lines_before_.push_back(joined_.lines);
    files_of_.push_back(file);
    stamps_.push_back(sums.stamp);
    if (sums.failure || sums.ends_data) {
        // The notes of the parts before this one, kept before add_later mixes in its own, as the
        // starting notes for a second run of this part.
        notes_before_end_ = joined_.notes;
        more_ = false;
        // A part that just reaches the end of the data needs no second run; one that failed or has
        // an early_end text does, so that its messages take in the earlier notes.
        needs_again_ = sums.failure.has_value() || !sums.early_end.empty();
    }
    if (sums.failure) {
        failure_ = sums.failure;
        points_.push_back(0);
        return false;
    }
    if (sums.terms != joined_.terms || sums.Nc != joined_.Nc || sums.No != joined_.No)
        throw std::invalid_argument("the parts' sums are of different fits");
    points_.push_back(sums.points);
    add_later(joined_, sums);
    return more_;
}

// Tells a worker where a part stands in the whole data. part must be the index of a part that
// add_first has taken; the start of its file is settled by then. For a part in file 2, paths and
// starts are those of files 0 to 2, while files still gives the number of all files, or 1 for
// arrays.
part_names parted_fit::names_of(std::size_t part) const {
    part_names names;
    const std::size_t file = files_of_[part];
    if (!paths_.empty()) {
        names.paths.assign(paths_.begin(), paths_.begin() + static_cast<std::ptrdiff_t>(file + 1));
        names.starts.assign(starts_.begin(),
                            starts_.begin() + static_cast<std::ptrdiff_t>(file + 1));
    }
    names.files = std::max<std::size_t>(paths_.size(), 1);
    names.lines_before = lines_before_[part];
    if (!paths_.empty()) names.first_stamp = stamps_[part];
    return names;
}

// Takes the second run of the part that ended the first pass. Only its messages, failure and
// early_end are used: its sums are not added, as add_first has already joined those of a part that
// did not fail.
void parted_fit::end_with(const part_sums& again) {
    needs_again_ = false;
    if (again.failure) {
        // What the program prints on the way and says before it ends: the
        // notes so far, on the lines of every part, come with the failure.
        console_ << again.console;
        for (const finding& f : again.findings) findings_.add(f.kind, f.text, f.line);
        failure_ = again.failure;
        return;
    }
    joined_.early_end = again.early_end;
}

// Puts the joined sums into the run state as if one pass had gathered them, then ends that pass
// and solves. Call it once all parts are in; a failure from before is returned without any work.
std::optional<fit_error> parted_fit::solve() {
    if (failure_) return failure_;
    run_state& state = *outcome_->state_;
    // Files behind the last part joined start where the data end.
    for (std::size_t f = file_ + 1; f < starts_.size(); ++f) starts_[f] = joined_.lines;
    // Named once more because looks_ and starts_ were still blank in the constructor. The state
    // then points at names_, a member, so it relies on this object staying alive and in its place.
    names_.name_parts(paths_, looks_, starts_);
    state.source = &names_;
    const auto n = static_cast<std::size_t>(joined_.terms);
    state.normal_matrix.assign(n * n, 0.0);
    // at runs through the packed triangle in the order first_pass_of_part wrote it; entries above
    // the diagonal stay zero.
    std::size_t at = 0;
    for (std::size_t p = 0; p < n; ++p)
        for (std::size_t q = 0; q <= p; ++q)
            state.normal_matrix[p * n + q] = joined_.triangle[at++];
    state.normal_rhs = joined_.rhs;
    state.lines = joined_.lines;
    state.points = joined_.points;
    state.ranges = joined_.ranges;
    state.notes = joined_.notes;
    state.missing = joined_.missing;
    *state.influence_bars = joined_.bars;
    state.early_end = joined_.early_end;
    normal_sums gathered;
    gathered.lines = joined_.lines;
    gathered.points = joined_.points;
    failure_ = guarded([&] {
        end_first_pass(state, gathered, console_, findings_);
        // As fit() has it: term 0 is the constant, its right-hand side the sum of Y.
        state.Y_centre = state.normal_rhs[0] / static_cast<double>(state.points);
        // Qualified because inside this class the plain name finds the member solve() and hides
        // the free function.
        zanfo::solve(state, findings_);
    });
    return failure_;
}

// Only meaningful after solve() has succeeded: before that the coefficients are the zeros of
// set_up, and the ranges and points have not been put into the state.
fit_basis parted_fit::basis() const {
    const run_state& state = *outcome_->state_;
    return {joined_.Nc,   joined_.No,     state.coef,  state.ranges,
            state.points, state.Y_centre, joined_.bars};
}

// Clears everything add_comparison gathers, so it comes before the first part's comparison. It
// must also follow solve(), which sets the Y_centre copied here. write only decides about the
// message.
void parted_fit::begin_comparison(bool write) {
    if (write) console_ << "see file ZANFO.OUT for comparison of fit with data\n";
    comparison_lines_ = 0;
    comparison_ = comparison_sums{};
    comparison_.Y_centre = outcome_->state_->Y_centre;
    worst_ = printed_deviation{};
    watch_ = influence_watch{};
}

// Adds the second pass of one part, in the order of the parts since a later equal value wins. The
// first failure is kept in failure_, and every later call returns it unchanged.
std::optional<fit_error> parted_fit::add_comparison(const part_comparison& comparison) {
    if (failure_) return failure_;
    if (comparison.failure) return failure_ = comparison.failure;
    comparison_sums& s = comparison_;
    s.bias += comparison.sums.bias;
    s.residual_squares += comparison.sums.residual_squares;
    s.Y_squares += comparison.sums.Y_squares;
    s.centred_squares += comparison.sums.centred_squares;
    // As the pieces of one pass enter: a later equal value takes the place.
    if (comparison.sums.Ymin <= s.Ymin) s.Ymin = comparison.sums.Ymin;
    // Equal values differ only in the sign of zero: after 0.0, a later -0.0 takes its place.
    if (comparison.sums.Ymax >= s.Ymax) s.Ymax = comparison.sums.Ymax;
    combine(worst_, comparison.worst);
    if (comparison.Nc != joined_.Nc)
        throw std::invalid_argument("the parts' comparisons are of different fits");
    // The part's second pass was told where its lines stand: they are
    // those of the whole data already, as worst's are.
    add_later(watch_, comparison.watch, joined_.Nc, 0);
    comparison_lines_ += comparison.lines;
    return std::nullopt;
}

// Call after the last add_comparison. The joined sums, lines and worst deviation go into the state
// first, because the statistics, the result and the advice are all made from it.
std::optional<fit_error> parted_fit::finish() {
    if (failure_) return failure_;
    run_state& state = *outcome_->state_;
    state.sums = comparison_;
    state.lines = comparison_lines_;
    state.worst_printed = worst_;
    failure_ = guarded([&] {
        statistics(state, findings_, console_);
        outcome_->result_ = result_of(state);
        printed_advice(state, findings_);
        influence_advice(
            influence_evidence_of(state), watch_,
            [&](std::int64_t line) { return state.source->place(line); }, findings_);
    });
    return failure_;
}

// The reference leads into this object, so it must not be used after the parted_fit is gone.
const fit_outcome& parted_fit::outcome() const { return *outcome_; }

} // namespace zanfo
