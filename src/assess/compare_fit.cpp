/*
 * Reads the data a second time, sets each Y beside its fitted value in ZANFO.OUT and reduces the
 * differences to the printed error summary. Observations are gathered in blocks, and each block is
 * evaluated, checked, added to the sums and written in file order. The sums live in state.stats,
 * which the second function overwrites with means and roots, so it must run once, after the
 * comparison has ended.
 */
#include "assess/compare_fit.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>

#include "base/compact_exponents.hpp"
#include "base/finish.hpp"
#include "base/format_number.hpp"
#include "base/result_file.hpp"
#include "fit/basis.hpp"
#include "input/data_pass.hpp"

namespace zanfo {

void compare_fit(run_state& state, std::ostream& console) {
    console << "see file ZANFO.OUT for comparison of fit with data\n";
    result_file out;
    out.create("ZANFO.OUT", state.data_identity);
    out.write("Ydata,Yfit\n");

    if (!state.data.rewind()) finish("can't read data file");
    state.lines = 0;
    fit_stats& s = state.stats;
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
    // Takes the first pending entries of the parallel arrays, a full block or fewer, and empties
    // the block. Because the sums are added one observation at a time, their rounding does not
    // depend on the block size.
    const auto take_pending = [&] {
        eval_fit_block(std::span(X.data(), pending), state.coef, setup.Nc, setup.No,
                       std::span(Yfits.data(), pending));
        for (std::size_t i = 0; i < pending; ++i) {
            const double Y = Ys[i];
            // Both ends are tested for each value, as one value may have to set both. The fitted
            // values widen the same range below.
            if (Y <= s.Ymin) s.Ymin = Y;
            if (Y >= s.Ymax) s.Ymax = Y;
            const double Yfit = Yfits[i];
            // Finite coefficients can still overflow at a data point; the line
            // is not written, so the file never shows an INF or NAN.
            if (!std::isfinite(Yfit)) {
                std::snprintf(state.line_buffer.data(), state.line_buffer.size(),
                              "fitted value not finite on line %lld",
                              static_cast<long long>(line_numbers[i]));
                finish(state.line_buffer.data());
            }
            if (Yfit <= s.Ymin) s.Ymin = Yfit;
            if (Yfit >= s.Ymax) s.Ymax = Yfit;
            // Fit minus data, so a positive bias means the fit lies high: Y=2 with Yfit=2.5 adds
            // 0.5 to bias and 0.25 to rms.
            const double d = Yfit - Y;
            s.bias += d;
            s.rms += d * d;
            s.Yrms += Y * Y;

            char* const text = out.reserve(2 * number_text_size);
            const short_decimal& Y_text = Y_texts[i];
            // A Y whose decimal form is known is written from that form instead of from the
            // double.
            std::size_t n = Y_text.known
                                ? format_decimal(Y_text.w, Y_text.scale, Y_text.negative, text)
                                : format_number(Y, text);
            text[n++] = ',';
            n += format_number(Yfit, text + n);
            text[n++] = '\n';
            out.commit(n);
        }
        pending = 0;
    };
    for (;;) {
        bool more = false;
        try {
            more = next_observation(state, console);
        } catch (const run_end&) {
            take_pending(); // ZANFO.OUT keeps every line before the one that ended the run
            throw;
        }
        if (!more) break;
        X[pending] = state.X;
        Ys[pending] = state.Y;
        Y_texts[pending] = state.Y_text;
        line_numbers[pending] = state.lines;
        if (++pending == block) take_pending();
    }
    // The last, partly filled block: of 19 observations the loop takes two blocks of 8 and leaves
    // 3 for here.
    take_pending();
    out.close();
    state.data.close();
}

void fit_statistics(run_state& state, std::ostream& console) {
    fit_stats& s = state.stats;
    if (s.Ymin >= s.Ymax) finish("data set is singular");
    // The negated test refuses a NaN as well as a zero sum.
    if (!(s.Yrms > 0.0)) finish("data set is singular");
    const auto N = static_cast<double>(state.points);
    // From here the fields change from sums to per-point figures, in place.
    s.bias = s.bias / N;
    s.rms = std::sqrt(s.rms / N);
    s.Yrms = std::sqrt(s.Yrms / N);
    // With 10 points, 3 terms, Yrms 4 and rms 0.5 this gives 7*4/0.5 = 56. An rms of 0 leaves
    // Fvalue as it was, avoiding the division.
    if (s.rms > 0.0)
        s.Fvalue = static_cast<double>(state.points - state.setup.terms) * s.Yrms / s.rms;
    // Squares of large residuals or data overflow; such a summary would
    // read like a result and is refused instead.
    if (!std::isfinite(s.rms) || !std::isfinite(s.bias) || !std::isfinite(s.Fvalue))
        finish("error statistics not finite");

    char rms[number_text_size];
    char bias[number_text_size];
    char Fvalue[number_text_size];
    format_number(s.rms, rms);
    format_number(s.bias, bias);
    format_number(s.Fvalue, Fvalue);
    char* const line = state.line_buffer.data();
    std::snprintf(line, state.line_buffer.size(), "error: rms=%s, bias=%s, F-value=%s", rms, bias,
                  Fvalue);
    compact_exponents(line);
    console << line << '\n';
}

} // namespace zanfo
