#include "driver/data_passes.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>

#include "base/finish.hpp"
#include "fit/basis.hpp"
#include "fit/normal_equations.hpp"
#include "input/scan_number.hpp"
#include "writers/write_comparison.hpp"

namespace zanfo {

// The next observation of the current pass into state.Y and state.X; false
// at the end of the data (end of file, a "$" line, or a line starting with
// a NUL). Counts every line read in state.lines. A data line that does not
// scan is echoed and ends the run. Inlined into both passes: it is their
// inner loop.
[[gnu::always_inline]] inline bool next_observation(run_state& state, std::ostream& console) {
    std::string_view line;
    for (;;) {
        const line_status status = state.data.read_line(line);
        if (status == line_status::read_error)
            finish("can't read data file", state.data.path(), state.data.error());
        if (status == line_status::end_of_data) return false;
        ++state.lines;
        if (!line.empty() && line[0] == '*') continue;
        if (!line.empty() && line[0] == '$') return false;
        const slot_mask filled = scan_terminated_data_line(line, state.Y, state.X, state.Y_text);
        const slot_mask needed = needed_slots(state.setup.Nc);
        if ((filled & needed) == needed) return true;
        console << line << '\n';
        std::snprintf(state.line_buffer.data(), state.line_buffer.size(), "scan error on line %lld",
                      static_cast<long long>(state.lines));
        finish(state.line_buffer.data());
    }
}

namespace {

// The loop of the first pass for Vars variables.
template <std::size_t Vars>
void accumulate_pass(run_state& state, std::ostream& console, normal_accumulator& sums) {
    data_ranges ranges = state.ranges; // a local, to stay in registers across the calls
    while (next_observation(state, console)) {
        ++state.points;
        sums.add(state.Y, state.X);
        widen<Vars>(ranges, state.X);
    }
    state.ranges = ranges;
}

} // namespace

void first_pass(run_state& state, std::ostream& console) {
    const fit_setup& setup = state.setup;
    clear_normals(state.normal_matrix, state.normal_rhs, setup.terms);
    console << "reading data file\n";
    normal_accumulator sums(state.normal_matrix, state.normal_rhs, setup.Nc, setup.No);
    switch (setup.Nc) {
    case 2:
        accumulate_pass<1>(state, console, sums);
        break;
    case 3:
        accumulate_pass<2>(state, console, sums);
        break;
    case 4:
        accumulate_pass<3>(state, console, sums);
        break;
    default:
        accumulate_pass<4>(state, console, sums);
        break;
    }
    sums.flush();
    console << state.lines << " lines " << state.points << " points\n";
    if (state.points < setup.terms) finish("insufficient data: points<terms");
}

void comparison_pass(run_state& state, std::ostream& console) {
    comparison_writer out;
    out.create(state.data_identity, console);
    if (!state.data.rewind()) finish("can't read data file", state.data.path(), state.data.error());
    state.lines = 0;
    const fit_setup& setup = state.setup;
    // Observations wait in small blocks so that their fits are evaluated
    // together; each is then taken in file order as before.
    constexpr std::size_t block = 8;
    static_assert(block <= printed_block);
    std::array<variable_cells, block> X;
    std::array<double, block> Ys;
    std::array<short_decimal, block> Y_texts;
    std::array<double, block> Yfits;
    std::array<std::int64_t, block> line_numbers;
    std::size_t pending = 0;
    const auto take_pending = [&] {
        eval_fit_block(std::span(X.data(), pending), state.coef, setup.Nc, setup.No,
                       std::span(Yfits.data(), pending));
        check_printed_block(state.printed, std::span(X.data(), pending),
                            std::span(Yfits.data(), pending), state.sums.rms,
                            std::span(line_numbers.data(), pending), state.worst_printed);
        for (std::size_t i = 0; i < pending; ++i) {
            // Finite coefficients can still overflow at a data point; the line
            // is not written, so the file never shows an INF or NAN.
            if (!std::isfinite(Yfits[i])) {
                std::snprintf(state.line_buffer.data(), state.line_buffer.size(),
                              "fitted value not finite on line %lld",
                              static_cast<long long>(line_numbers[i]));
                finish(state.line_buffer.data());
            }
            add_observation(state.sums, Ys[i], Yfits[i]);
            out.add(Ys[i], Y_texts[i], Yfits[i]);
        }
        pending = 0;
    };
    // A run that ends in this pass leaves the earlier ZANFO.OUT, so the
    // observations still waiting are dropped with the rest.
    while (next_observation(state, console)) {
        X[pending] = state.X;
        Ys[pending] = state.Y;
        Y_texts[pending] = state.Y_text;
        line_numbers[pending] = state.lines;
        if (++pending == block) take_pending();
    }
    take_pending();
    out.close();
    state.data.close();
}

} // namespace zanfo
