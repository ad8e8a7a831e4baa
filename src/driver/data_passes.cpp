#include "driver/data_passes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "assess/influence.hpp"
#include "base/finish.hpp"
#include "base/ordered_pipeline.hpp"
#include "driver/pass_end.hpp"
#include "fit/basis.hpp"
#include "fit/normal_equations.hpp"
#include "fit/schedule.hpp"
#include "fit/term_layout.hpp"
#include "input/line_notes.hpp"
#include "input/missing_comment.hpp"
#include "input/piece_lines.hpp"
#include "input/scan_number.hpp"
#include "writers/write_comparison.hpp"

namespace zanfo {

namespace {

// The plan of a pass over pieces: that of a file of their extent, cut into
// pieces of their size.
template <class Pieces> pass_plan plan_of(const pass_options& options, const Pieces& pieces) {
    pass_options by_pieces = options;
    by_pieces.piece_size = static_cast<std::size_t>(pieces.piece_size);
    return plan_for(by_pieces, static_cast<std::int64_t>(pieces.extent()));
}

// Where a pass over pieces is once pieces_taken of them are taken, to the
// observer of the passes, which may end the run. Out of the passes' way:
// most runs have no observer, and those that have one are told once a piece.
template <class Pieces>
[[gnu::cold, gnu::noinline]] void tell_observer(progress_observer& observer, const Pieces& pieces,
                                                int pass, std::uint64_t pieces_taken) {
    pass_progress progress;
    progress.pass = pass;
    progress.total = pieces.extent();
    progress.done = pieces_taken == 0 ? 0 : pieces.done_after(pieces_taken - 1);
    progress.unit = std::is_same_v<typename Pieces::reader, row_reader> ? progress_unit::rows
                                                                        : progress_unit::bytes;
    tell_progress(&observer, progress);
}
template <class Pieces>
void tell_progress(const pass_options& options, const Pieces& pieces, int pass,
                   std::uint64_t pieces_taken) {
    if (options.observer != nullptr) tell_observer(*options.observer, pieces, pass, pieces_taken);
}

void look_between_items(const pass_options& options) {
    if (options.observer != nullptr) options.observer->between_items();
}

// The text of a file of a list ends with the file; the next file's lines
// follow.
template <class Pieces> void continue_past_part(const Pieces& pieces, piece_outcome& outcome) {
    if (outcome.end == piece_end::data_end && outcome.end_kind == data_end::end_of_file &&
        !pieces.last_part(outcome.part))
        outcome.end = piece_end::piece_over;
}

// What a first-pass piece holds beside its observations. On a cache line of
// its own: the pieces in flight sit side by side, and threads that read them
// at once write their counts.
struct alignas(64) piece_record {
    piece_outcome outcome;
    std::int64_t points = 0;
    data_ranges ranges; // of the piece's own observations
    data_notes notes;   // of its lines, counted from the piece's first
    missing_comment missing;
};

void start_record(piece_record& record) {
    record.outcome = piece_outcome{};
    record.points = 0;
    record.ranges = data_ranges{};
    record.notes = data_notes{};
    record.missing = missing_comment{};
}

template <std::size_t Vars> struct observation {
    double Y;
    std::array<double, Vars> X;
};

template <std::size_t Vars, class Reader> struct observation_piece : piece_record {
    observation_piece(int Nc, int No, std::size_t capacity) : terms(Nc, No, capacity) {}
    Reader reader;
    term_rows terms;
    // Those behind the room for their terms, as values.
    std::vector<observation<Vars>> rest;
};

template <std::size_t Vars, class Pieces>
void first_pass_for(run_state& state, normal_sums& gathered, const Pieces& pieces,
                    std::ostream& console, finding_sink& findings, const pass_options& options,
                    std::size_t capacity) {
    using piece_type = observation_piece<Vars, typename Pieces::reader>;
    const fit_setup& setup = state.setup;
    const pass_plan plan = plan_of(options, pieces);
    // Each lane gathers its own rows of the sums from every piece in turn.
    const std::vector<row_share> shares = share_rows(setup.terms, plan.threads);
    std::vector<normal_accumulator> sums;
    sums.reserve(shares.size());
    for (const row_share& share : shares)
        sums.emplace_back(gathered.matrix, gathered.rhs, setup.Nc, setup.No,
                          normal_accumulator::kernel::automatic, share);
    std::vector<piece_type> slots(plan.slots, piece_type(setup.Nc, setup.No, capacity));
    // On one thread the piece's observations go to the sums as they are
    // read: they would be taken right after, in the same order.
    const bool add_at_once = plan.threads == 1;
    piece_outcome last;
    std::int64_t lines_before_last = 0;
    std::size_t part = 0;
    tell_progress(options, pieces, 1, 0);
    run_ordered(
        plan.threads, slots, shares.size(),
        [&](piece_type& piece, std::uint64_t k) {
            look_between_items(options);
            start_record(piece);
            piece.terms.clear();
            piece.rest.clear();
            piece.outcome.part = pieces.start(piece.reader, k);
            std::int64_t points = 0;
            const auto note_comment = [&](std::int64_t line, std::string_view text) {
                note_comment_line(piece.notes, line, text, setup.Nc);
                note_missing_comment(piece.missing, line, text);
            };
            read_piece(piece.reader, setup.Nc, piece.outcome, note_comment,
                       [&](double Y, const variable_cells& X, const short_decimal&,
                           std::int64_t line, std::string_view text, slot_mask filled) {
                           std::array<double, Vars> x;
                           std::copy_n(X.begin(), Vars, x.begin());
                           if (add_at_once)
                               sums[0].add(Y, x);
                           else if (!piece.terms.full())
                               piece.terms.add(Y, x);
                           else
                               piece.rest.push_back({Y, x});
                           widen<Vars>(piece.ranges, x);
                           note_sentinels<Vars>(piece.ranges, x, line);
                           widen_Y(piece.ranges, Y);
                           ++points;
                           note_line(piece.notes, line, text, setup.Nc, piece.reader, filled);
                           return true;
                       });
            piece.terms.close();
            piece.points = points;
            continue_past_part(pieces, piece.outcome);
            return piece.outcome.end != piece_end::piece_over;
        },
        [&](std::size_t lane, const piece_type& piece, std::uint64_t k) {
            look_between_items(options);
            normal_accumulator& lane_sums = sums[lane];
            lane_sums.add(piece.terms);
            for (const observation<Vars>& o : piece.rest) lane_sums.add(o.Y, o.X);
            if (lane != 0) return;
            if (piece.outcome.part != part) {
                part = piece.outcome.part;
                state.source->part_begins(part, gathered.lines);
            }
            lines_before_last = gathered.lines;
            gathered.lines += piece.outcome.lines;
            gathered.points += piece.points;
            gathered.ranges = combine(gathered.ranges, piece.ranges, lines_before_last);
            add_piece_range(*state.influence_bars, setup.Nc, piece.ranges.Ylo, piece.ranges.Yhi,
                            piece.ranges.Xlo, piece.ranges.Xhi);
            add_later(state.notes, piece.notes, lines_before_last);
            add_later(state.missing, piece.missing, lines_before_last);
            last = piece.outcome;
            tell_progress(options, pieces, 1, k + 1);
        });
    for (normal_accumulator& lane_sums : sums) lane_sums.flush();
    gathered.ends_data =
        last.end == piece_end::dollar_line ||
        (last.end == piece_end::data_end && last.end_kind != data_end::end_of_file);
    end_pass_at(last, lines_before_last, pass::first, state, console, findings);
}

template <class Reader> struct alignas(64) comparison_piece {
    Reader reader;
    piece_outcome outcome;
    std::vector<char> text; // the piece's lines of ZANFO.OUT, text_size of them used
    std::size_t text_size = 0;
    std::vector<double> Y; // taken into the sums in file order
    std::vector<double> Yfit;
    std::int64_t points = 0;
    double Ymin = 0.0; // the range of the piece's own values, in its order
    double Ymax = 0.0;
    printed_deviation worst; // the check of the printed coefficients, lines in the piece
    influence_watch watch;   // its candidate lines, lines in the piece
};

constexpr double infinity = std::numeric_limits<double>::infinity();

// Observations wait in small blocks so that their fits are evaluated
// together; each is then taken in file order.
constexpr std::size_t block = 8;

// The second pass's work on one piece: its observations scanned, evaluated
// and written as text.
// On one thread the sums are formed as the piece is read (sums_at_once):
// they would be taken right after, in the same order; and the candidates
// of the earlier lines (earlier_lines) spare the piece those that cannot
// last. The text only when ZANFO.OUT is written.
template <class Pieces>
void compare_piece(const run_state& state, const Pieces& pieces,
                   comparison_piece<typename Pieces::reader>& piece, std::uint64_t k,
                   bool with_text, comparison_sums* sums_at_once,
                   const influence_watch* earlier_lines) {
    const fit_setup& setup = state.setup;
    piece.outcome = piece_outcome{};
    piece.text_size = 0;
    piece.Y.clear();
    piece.Yfit.clear();
    piece.points = 0;
    piece.Ymin = infinity;
    piece.Ymax = -infinity;
    piece.worst = printed_deviation{};
    start_watch(piece.watch, state.influence_bars.get(), earlier_lines);
    // The piece's own running sum of squared residuals: it never exceeds the
    // pass's, so it spares no check the pass needs.
    double squares = 0.0;
    piece.outcome.part = pieces.start(piece.reader, k);
    std::array<variable_cells, block> X;
    std::array<double, block> Ys;
    std::array<short_decimal, block> Y_texts;
    std::array<double, block> Yfits;
    std::array<double, block> Yprinted;
    std::array<std::int64_t, block> line_numbers;
    std::size_t pending = 0;
    const printed_fit& printed = state.printed;
    const auto take_pending = [&] {
        // The code file's coefficients are summed beside the fit's while the
        // piece's residuals leave the check open.
        const bool check = printed_check_open(printed, squares);
        if (check)
            eval_fit_block_pair(std::span(X.data(), pending), state.coef, printed.coef, setup.Nc,
                                setup.No, std::span(Yfits.data(), pending),
                                std::span(Yprinted.data(), pending));
        else
            eval_fit_block(std::span(X.data(), pending), state.coef, setup.Nc, setup.No,
                           std::span(Yfits.data(), pending));
        for (std::size_t i = 0; i < pending; ++i) {
            const double Y = Ys[i];
            const double Yfit = Yfits[i];
            // Finite coefficients can still overflow at a data point; the
            // line is not written, so the file never shows an INF or NAN.
            if (!std::isfinite(Yfit)) {
                piece.outcome.end = piece_end::fit_not_finite;
                piece.outcome.bad_line = line_numbers[i];
                pending = 0;
                return false;
            }
            if (check && needs_printed_sum(printed, Yfit, squares, piece.worst))
                note_printed(Yfit, Yprinted[i], line_numbers[i], piece.worst);
            // The range of Y and the fit, on the piece's values alone.
            add_to_range(piece.Ymin, piece.Ymax, Y);
            add_to_range(piece.Ymin, piece.Ymax, Yfit);
            squares += (Yfit - Y) * (Yfit - Y);
            if (sums_at_once != nullptr) {
                add_to_sums(*sums_at_once, Y, Yfit);
            } else {
                piece.Y.push_back(Y);
                piece.Yfit.push_back(Yfit);
            }
            ++piece.points;
            if (!with_text) continue;
            if (piece.text.size() - piece.text_size < comparison_line_size)
                piece.text.resize(2 * piece.text.size() + block * comparison_line_size);
            piece.text_size +=
                format_comparison_line(Y, Y_texts[i], Yfit, piece.text.data() + piece.text_size);
        }
        watch_block<block>(piece.watch, setup.Nc, std::span(Ys.data(), pending),
                           std::span(X.data(), pending), std::span(Yfits.data(), pending),
                           std::span(line_numbers.data(), pending));
        pending = 0;
        return true;
    };
    const auto no_note = [](std::int64_t, std::string_view) {};
    read_piece(piece.reader, setup.Nc, piece.outcome, no_note,
               [&](double Y, const variable_cells& Xs, const short_decimal& Y_text,
                   std::int64_t line, std::string_view, slot_mask) {
                   X[pending] = Xs;
                   Ys[pending] = Y;
                   Y_texts[pending] = Y_text;
                   line_numbers[pending] = line;
                   return ++pending < block || take_pending();
               });
    // The observations before the line that ended the piece come first; a
    // fit not finite among them takes that line's place.
    if (piece.outcome.end != piece_end::fit_not_finite) take_pending();
    continue_past_part(pieces, piece.outcome);
}

// A helper thread of the page has each file call made for it by the
// calling thread, which makes them only between the pieces it works: there
// the second pass's text lane, which writes ZANFO.OUT, is that thread's own
// (writing_lane below), and it works no piece. So one more thread works
// them beside it, or a pass on 2 threads would work on one.
pass_options threads_beside_writer(const pass_options& options) {
    pass_options with_writer = options;
#if defined(__EMSCRIPTEN__)
    if (with_writer.threads > 1) ++with_writer.threads;
#endif
    return with_writer;
}

// The second pass over the pieces of points, ZANFO.OUT's lines to out
// where it is written, its totals into totals; returns the points it met.
template <class Pieces>
std::int64_t compare_points(run_state& state, const Pieces& pieces, std::ostream& console,
                            finding_sink& findings, const pass_options& options,
                            comparison_writer* out, comparison_totals& totals) {
    using piece_type = comparison_piece<typename Pieces::reader>;
    const pass_plan plan = plan_of(threads_beside_writer(options), pieces);
    std::vector<piece_type> slots(plan.slots);
    piece_outcome last;
    std::int64_t lines_before_last = 0;
    std::int64_t points_met = 0;
    // The text and the sums of the pieces are taken in two lanes, which run
    // at once on several threads. The count of points goes with the text:
    // its lines are written only while the count allows them.
    constexpr std::size_t text_lane = 1;
    // On the page the text lane is the calling thread's own (see
    // threads_beside_writer).
#if defined(__EMSCRIPTEN__)
    constexpr std::size_t writing_lane = text_lane;
#else
    constexpr std::size_t writing_lane = no_lane;
#endif
    tell_progress(options, pieces, 2, 0);
    run_ordered(
        plan.threads, slots, 2,
        [&](piece_type& piece, std::uint64_t k) {
            look_between_items(options);
            compare_piece(state, pieces, piece, k, out != nullptr,
                          plan.threads == 1 ? &totals.sums : nullptr,
                          plan.threads == 1 ? totals.influence.get() : nullptr);
            return piece.outcome.end != piece_end::piece_over;
        },
        [&](std::size_t lane, const piece_type& piece, std::uint64_t k) {
            look_between_items(options);
            if (lane == text_lane) {
                // The fit is made of the points of pass 1: a second reading
                // that meets more of them ends the run, as at the first one
                // too many.
                const std::int64_t met = points_met + piece.points;
                if (met > state.points && points_met <= state.points)
                    end_if_changed(state, state.points + 1);
                points_met = met;
                if (out != nullptr) out->add_lines({piece.text.data(), piece.text_size});
                return;
            }
            comparison_sums& s = totals.sums;
            for (std::size_t i = 0; i < piece.Y.size(); ++i)
                add_to_sums(s, piece.Y[i], piece.Yfit[i]);
            // A later equal value takes the place of an earlier one with <=
            // and >=, so the piece's range enters in its place in the order:
            // the last of its smallest values, after every earlier one.
            if (piece.Ymin <= s.Ymin) s.Ymin = piece.Ymin;
            if (piece.Ymax >= s.Ymax) s.Ymax = piece.Ymax;
            printed_deviation worst = piece.worst;
            shift_lines(worst, totals.lines);
            combine(totals.worst_printed, worst);
            add_later(*totals.influence, piece.watch, state.setup.Nc, totals.lines);
            lines_before_last = totals.lines;
            totals.lines += piece.outcome.lines;
            last = piece.outcome;
            tell_progress(options, pieces, 2, k + 1);
        },
        usual_slot_room, writing_lane);
    end_pass_at(last, lines_before_last, pass::comparison, state, console, findings);
    return points_met;
}

} // namespace

normal_sums sums_of_source(run_state& state, std::ostream& console, finding_sink& findings,
                           const pass_options& options) {
    const fit_setup& setup = state.setup;
    normal_sums gathered;
    const auto n = static_cast<std::size_t>(setup.terms);
    gathered.matrix.resize(n * n);
    gathered.rhs.resize(n);
    clear_normals(gathered.matrix, gathered.rhs, setup.terms);
    // The lines count on from those of the data before the source, so that
    // what is said of one names it as the whole data's.
    gathered.lines = state.source->lines_before();
    const std::size_t capacity = term_capacity(setup.terms, options.threads);
    const pass_options first = first_pass_options(options, capacity, setup.Nc);
    state.source->with_pieces(first.piece_size, first.piece_rows, [&](const auto& pieces) {
        with_vars(setup.Nc, [&](auto vars) {
            first_pass_for<decltype(vars)::value>(state, gathered, pieces, console, findings, first,
                                                  capacity);
        });
    });
    gathered.lines -= state.source->lines_before();
    return gathered;
}

void end_first_pass(run_state& state, const normal_sums& gathered, std::ostream& console,
                    finding_sink& findings) {
    const fit_setup& setup = state.setup;
    const std::int64_t comment_lines = state.notes.comment_lines;
    report_pass_notes(state, findings);
    console << gathered.lines << " lines " << gathered.points << " points\n";
    if (gathered.points < setup.terms) {
        const int variables = setup.Nc - 1;
        const std::string cause =
            state.source->no_data_reason(gathered.lines, gathered.points, comment_lines);
        finish("insufficient data: points<terms",
               std::to_string(gathered.points) +
                   (gathered.points == 1 ? " point was" : " points were") +
                   " accepted, but order " + std::to_string(setup.No) + " in " +
                   std::to_string(variables) + (variables == 1 ? " variable" : " variables") +
                   " has " + std::to_string(setup.terms) +
                   " terms and needs at least as many points" +
                   (cause.empty() ? "; give more data or a lower order" : ": " + cause));
    }
}

normal_sums first_pass(run_state& state, std::ostream& console, finding_sink& findings,
                       const pass_options& options) {
    console << "reading data file\n";
    normal_sums gathered = sums_of_source(state, console, findings, options);
    end_first_pass(state, gathered, console, findings);
    return gathered;
}

comparison_totals comparison_pass(run_state& state, std::ostream& console, finding_sink& findings,
                                  const pass_options& options, const comparison_target& target) {
    std::optional<comparison_writer> out;
    if (target.write) out.emplace().create(state.source->identities(), console, target.folder);
    comparison_totals totals;
    totals.sums.Y_centre = state.Y_centre;
    totals.lines = state.source->lines_before();
    const std::int64_t points_met =
        state.source->with_pieces(options.piece_size, options.piece_rows, [&](const auto& pieces) {
            return compare_points(state, pieces, console, findings, options, out ? &*out : nullptr,
                                  totals);
        });
    totals.lines -= state.source->lines_before();
    end_if_changed(state, points_met);
    totals.written = out ? out->close() : file_written{};
    state.source->close();
    return totals;
}

} // namespace zanfo
