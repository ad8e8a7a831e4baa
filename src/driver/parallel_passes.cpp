#include "driver/parallel_passes.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "base/finish.hpp"
#include "base/ordered_pipeline.hpp"
#include "fit/basis.hpp"
#include "fit/normal_equations.hpp"
#include "input/data_piece.hpp"

namespace zanfo {
namespace {

// How a piece ended: at its own end, or at the first line in it that ends
// the pass. Nothing behind that line is taken.
enum class piece_end { piece_over, data_end, dollar_line, scan_error, read_error, fit_not_finite };

struct piece_outcome {
    piece_end end = piece_end::piece_over;
    std::int64_t lines = 0;    // lines counted, up to the one that ended the pass
    std::int64_t bad_line = 0; // that line's number within the piece
    std::string bad_text;      // a line that does not scan or a "$" line, as read
    bool cut = false;          // and the reader's context of a line that does not scan
    std::string cut_text;
    std::size_t nul_column = 0;
    std::int64_t behind = 0; // the place in the file behind that line
    data_end end_kind = data_end::end_of_file;
    std::int64_t end_offset = 0;
    int error = 0; // the errno of a failed read
};

// The pass loop over one piece, as next_observation reads a whole file:
// each observation goes to take(Y, X, Y_text, line number, text, scanned)
// until take returns false (having set the outcome).
template <class Take>
void read_piece(data_piece_reader& reader, int Nc, piece_outcome& outcome, Take&& take) {
    // Each line sets every cell that counts; the cells it leaves enter no
    // term, so a piece starts them afresh.
    double Y = 0.0;
    variable_cells X{1.0, 1.0, 1.0, 1.0};
    short_decimal Y_text;
    std::string_view line;
    const slot_mask needed = needed_slots(Nc);
    for (;;) {
        switch (reader.read_line(line)) {
        case piece_status::end_of_piece:
            return;
        case piece_status::end_of_data:
            outcome.end = piece_end::data_end;
            outcome.end_kind = reader.end_of_data_kind();
            outcome.end_offset = reader.end_of_data_offset();
            return;
        case piece_status::read_error:
            outcome.end = piece_end::read_error;
            outcome.error = reader.error();
            return;
        case piece_status::line:
            break;
        }
        ++outcome.lines;
        const char first = line.data()[0];
        if (first == '*') continue;
        if (first == '$') {
            outcome.end = piece_end::dollar_line;
            outcome.bad_line = outcome.lines;
            outcome.bad_text.assign(line);
            outcome.behind = reader.position();
            return;
        }
        const slot_mask filled = scan_terminated_data_line(line, Y, X, Y_text);
        if ((filled & needed) != needed) {
            outcome.end = piece_end::scan_error;
            outcome.bad_line = outcome.lines;
            outcome.bad_text.assign(line);
            outcome.cut = reader.line_was_cut();
            outcome.cut_text.assign(reader.cut_text());
            outcome.nul_column = reader.nul_column();
            outcome.behind = reader.position();
            return;
        }
        if (!take(Y, X, Y_text, outcome.lines, line, filled)) return;
    }
}

// The end of the pass where the last piece taken ended it, with the line
// numbers counted from the start of the file and the notes and messages of
// the one-thread pass.
void end_pass_at(const piece_outcome& outcome, std::int64_t lines_before, run_state& state,
                 std::ostream& console, std::ostream& errors) {
    const std::int64_t line = lines_before + outcome.bad_line;
    switch (outcome.end) {
    case piece_end::read_error:
        finish("can't read data file", state.data.path(), outcome.error);
    case piece_end::scan_error:
        refuse_line(state, outcome.bad_text, line,
                    line_context{outcome.cut, outcome.cut_text, outcome.nul_column}, outcome.behind,
                    console, errors);
    case piece_end::fit_not_finite:
        end_on_fit_not_finite(line, state);
    case piece_end::dollar_line:
        if (state.noting && looks_like_a_value(outcome.bad_text))
            note_early_end(state, early_end::dollar_line, line, outcome.behind);
        break;
    case piece_end::data_end: {
        const std::int64_t lines = lines_before + outcome.lines;
        if (state.noting && outcome.end_kind == data_end::nul_line)
            note_early_end(state, early_end::nul_line, lines + 1, outcome.end_offset);
        else if (state.noting && outcome.end_kind == data_end::ctrl_z)
            note_early_end(state, early_end::ctrl_z, lines, outcome.end_offset + 1);
        break;
    }
    case piece_end::piece_over:
        break;
    }
}

// A piece in flight for every thread and two more, so that a slow one does
// not hold every thread up (twice as many were no faster).
std::size_t slots_for(unsigned threads) { return static_cast<std::size_t>(threads) + 2; }

// The lines a piece is made ready for: lines of 16 characters on average,
// two numbers and their gap; a piece of shorter lines grows its slot.
std::size_t lines_for(std::size_t piece_size) { return piece_size / 16 + 1; }

// Every slot is made ready for a whole piece before the first is read, so
// that the memory of a run does not depend on how many of the slots its
// file fills: a short file would otherwise take less than a long one.
template <class Vector> void make_room(Vector& v, std::size_t n) {
    v.resize(n);
    v.clear();
}

struct observation_piece {
    data_piece_reader reader;
    piece_outcome outcome;
    std::vector<double> Y;
    std::vector<variable_cells> X;
    data_ranges ranges; // of the piece's own observations
    data_notes notes;   // of its lines, counted from the piece's first
};

void widen_present(data_ranges& ranges, const variable_cells& X, int Nc) {
    switch (Nc) {
    case 2:
        widen<1>(ranges, X);
        break;
    case 3:
        widen<2>(ranges, X);
        break;
    case 4:
        widen<3>(ranges, X);
        break;
    default:
        widen<4>(ranges, X);
        break;
    }
}

struct comparison_piece {
    data_piece_reader reader;
    piece_outcome outcome;
    std::vector<char> text; // the piece's lines of ZANFO.OUT, text_size of them used
    std::size_t text_size = 0;
    std::vector<double> Y;
    std::vector<double> Yfit;
    double Ymin = 0.0; // the range of the piece's own values, in its order
    double Ymax = 0.0;
    printed_deviation worst; // the check of the printed coefficients, lines in the piece
};

constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

void parallel_first_pass(run_state& state, std::ostream& console, std::ostream& errors,
                         const pass_options& options) {
    const fit_setup& setup = state.setup;
    const int fd = state.data.descriptor();
    // Each lane gathers its own rows of the sums from every piece in turn.
    const std::vector<row_share> shares = share_rows(setup.terms, options.threads);
    std::vector<normal_accumulator> sums;
    sums.reserve(shares.size());
    for (const row_share& share : shares)
        sums.emplace_back(state.normal_matrix, state.normal_rhs, setup.Nc, setup.No,
                          normal_accumulator::kernel::automatic, share);
    std::vector<observation_piece> slots(slots_for(options.threads));
    for (observation_piece& piece : slots) {
        piece.reader.reserve(options.piece_size);
        make_room(piece.Y, lines_for(options.piece_size));
        make_room(piece.X, lines_for(options.piece_size));
    }
    piece_outcome last;
    std::int64_t lines_before_last = 0;
    run_ordered(
        options.threads, slots, shares.size(),
        [&](observation_piece& piece, std::uint64_t k) {
            piece.outcome = piece_outcome{};
            piece.Y.clear();
            piece.X.clear();
            piece.ranges = data_ranges{};
            piece.notes = data_notes{};
            piece.reader.start(fd, k, options.piece_size);
            read_piece(piece.reader, setup.Nc, piece.outcome,
                       [&](double Y, const variable_cells& X, const short_decimal&,
                           std::int64_t line, std::string_view text, slot_mask filled) {
                           piece.Y.push_back(Y);
                           piece.X.push_back(X);
                           widen_present(piece.ranges, X, setup.Nc);
                           const data_piece_reader& r = piece.reader;
                           note_line(piece.notes, line, text, setup.Nc,
                                     line_context{r.line_was_cut(), r.cut_text(), r.nul_column()},
                                     filled);
                           return true;
                       });
            return piece.outcome.end != piece_end::piece_over;
        },
        [&](std::size_t lane, const observation_piece& piece, std::uint64_t) {
            normal_accumulator& lane_sums = sums[lane];
            for (std::size_t i = 0; i < piece.Y.size(); ++i) lane_sums.add(piece.Y[i], piece.X[i]);
            if (lane != 0) return;
            lines_before_last = state.lines;
            state.lines += piece.outcome.lines;
            state.points += static_cast<std::int64_t>(piece.Y.size());
            state.ranges = combine(state.ranges, piece.ranges);
            add_later(state.notes, piece.notes, lines_before_last);
            last = piece.outcome;
        });
    for (normal_accumulator& lane_sums : sums) lane_sums.flush();
    end_pass_at(last, lines_before_last, state, console, errors);
}

void parallel_comparison_pass(run_state& state, comparison_writer& out, std::ostream& console,
                              std::ostream& errors, const pass_options& options) {
    const fit_setup& setup = state.setup;
    const int fd = state.data.descriptor();
    std::vector<comparison_piece> slots(slots_for(options.threads));
    for (comparison_piece& piece : slots) {
        piece.reader.reserve(options.piece_size);
        make_room(piece.Y, lines_for(options.piece_size));
        make_room(piece.Yfit, lines_for(options.piece_size));
        piece.text.resize(lines_for(options.piece_size) * comparison_line_size);
    }
    piece_outcome last;
    std::int64_t lines_before_last = 0;
    std::int64_t points_met = 0;
    const auto end_if_changed = [&](std::int64_t met) {
        const std::string change = describe_change(state, met);
        if (!change.empty()) finish("data file changed during the run", change);
    };
    run_ordered(
        options.threads, slots, 1,
        [&](comparison_piece& piece, std::uint64_t k) {
            piece.outcome = piece_outcome{};
            piece.text_size = 0;
            piece.Y.clear();
            piece.Yfit.clear();
            piece.Ymin = infinity;
            piece.Ymax = -infinity;
            piece.worst = printed_deviation{};
            // The piece's own running sum of squared residuals: it never
            // exceeds the pass's, so it spares no check the pass needs.
            double squares = 0.0;
            piece.reader.start(fd, k, options.piece_size);
            // In blocks, as the one-thread pass evaluates them.
            constexpr std::size_t block = 8;
            std::array<variable_cells, block> X;
            std::array<double, block> Ys;
            std::array<short_decimal, block> Y_texts;
            std::array<double, block> Yfits;
            std::array<std::int64_t, block> line_numbers;
            std::size_t pending = 0;
            std::array<double, block> Yprinted;
            const printed_fit& printed = state.printed;
            const auto take_pending = [&] {
                // The code file's coefficients are summed beside the fit's
                // while the piece's residuals leave the check open.
                const bool check = evaluate_waiting(state, std::span(X.data(), pending), squares,
                                                    std::span(Yfits.data(), pending),
                                                    std::span(Yprinted.data(), pending));
                for (std::size_t i = 0; i < pending; ++i) {
                    const double Y = Ys[i];
                    const double Yfit = Yfits[i];
                    if (!std::isfinite(Yfit)) {
                        piece.outcome.end = piece_end::fit_not_finite;
                        piece.outcome.bad_line = line_numbers[i];
                        pending = 0;
                        return false;
                    }
                    if (check && needs_printed_sum(printed, Yfit, squares))
                        note_printed(Yfit, Yprinted[i], line_numbers[i], piece.worst);
                    // add_observation's comparisons, on the piece's values alone.
                    add_to_range(piece.Ymin, piece.Ymax, Y);
                    add_to_range(piece.Ymin, piece.Ymax, Yfit);
                    squares += (Yfit - Y) * (Yfit - Y);
                    piece.Y.push_back(Y);
                    piece.Yfit.push_back(Yfit);
                    if (piece.text.size() - piece.text_size < comparison_line_size)
                        piece.text.resize(2 * piece.text.size() + block * comparison_line_size);
                    piece.text_size += format_comparison_line(Y, Y_texts[i], Yfit,
                                                              piece.text.data() + piece.text_size);
                }
                pending = 0;
                return true;
            };
            read_piece(piece.reader, setup.Nc, piece.outcome,
                       [&](double Y, const variable_cells& Xs, const short_decimal& Y_text,
                           std::int64_t line, std::string_view, slot_mask) {
                           X[pending] = Xs;
                           Ys[pending] = Y;
                           Y_texts[pending] = Y_text;
                           line_numbers[pending] = line;
                           return ++pending < block || take_pending();
                       });
            // The observations before the line that ended the piece come
            // first; a fit not finite among them takes that line's place.
            if (piece.outcome.end != piece_end::fit_not_finite) take_pending();
            return piece.outcome.end != piece_end::piece_over;
        },
        [&](std::size_t, const comparison_piece& piece, std::uint64_t) {
            // The fit is made of the points of pass 1: a second reading that
            // meets more of them ends the run, as at the first one too many.
            const std::int64_t met = points_met + static_cast<std::int64_t>(piece.Y.size());
            if (met > state.points && points_met <= state.points) end_if_changed(state.points + 1);
            points_met = met;
            comparison_sums& s = state.sums;
            for (std::size_t i = 0; i < piece.Y.size(); ++i)
                add_to_sums(s, piece.Y[i], piece.Yfit[i]);
            // A later equal value takes the place of an earlier one with <=
            // and >=, so the piece's range enters in its place in the order:
            // the last of its smallest values, after every earlier one.
            if (piece.Ymin <= s.Ymin) s.Ymin = piece.Ymin;
            if (piece.Ymax >= s.Ymax) s.Ymax = piece.Ymax;
            out.add_lines({piece.text.data(), piece.text_size});
            printed_deviation worst = piece.worst;
            if (worst.line != 0) worst.line += state.lines;
            combine(state.worst_printed, worst);
            lines_before_last = state.lines;
            state.lines += piece.outcome.lines;
            last = piece.outcome;
        });
    end_pass_at(last, lines_before_last, state, console, errors);
    end_if_changed(points_met);
}

} // namespace zanfo
