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

bool next_observation(run_state& state, std::ostream& console) {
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

void first_pass(run_state& state, std::ostream& console) {
    const fit_setup& setup = state.setup;
    clear_normals(state.normal_matrix, state.normal_rhs, setup.terms);
    console << "reading data file\n";
    normal_accumulator sums(state.normal_matrix, state.normal_rhs, setup.Nc, setup.No);
    while (next_observation(state, console)) {
        ++state.points;
        sums.add(state.Y, state.X);
        widen(state.ranges, state.Y, state.X);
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
    std::array<variable_cells, block> X;
    std::array<double, block> Ys;
    std::array<short_decimal, block> Y_texts;
    std::array<double, block> Yfits;
    std::array<std::int64_t, block> line_numbers;
    std::size_t pending = 0;
    const auto take_pending = [&] {
        eval_fit_block(std::span(X.data(), pending), state.coef, setup.Nc, setup.No,
                       std::span(Yfits.data(), pending));
        for (std::size_t i = 0; i < pending; ++i) {
            // Finite coefficients can still overflow at a data point; the line
            // is not written, so the file never shows an INF or NAN.
            if (!std::isfinite(Yfits[i])) {
                std::snprintf(state.line_buffer.data(), state.line_buffer.size(),
                              "fitted value not finite on line %lld",
                              static_cast<long long>(line_numbers[i]));
                finish(state.line_buffer.data());
            }
            check_printed(state.printed, X[i], Yfits[i], state.sums.rms, line_numbers[i],
                          state.worst_printed);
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
