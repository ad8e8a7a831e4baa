#include "assess/compare_fit.hpp"

#include <cmath>
#include <cstdio>

#include "driver/finish.hpp"
#include "fit/basis.hpp"
#include "input/data_pass.hpp"
#include "writers/compact_exponents.hpp"
#include "writers/format_number.hpp"
#include "writers/result_file.hpp"

namespace zanfo {

void compare_fit(run_state& state, std::ostream& console) {
    console << "see file ZANFO.OUT for comparison of fit with data\n";
    result_file out;
    if (is_same_file(state.data_identity, "ZANFO.OUT"))
        finish("can't create file ZANFO.OUT over the data file");
    if (!out.create("ZANFO.OUT")) finish("can't create file ZANFO.OUT");
    out.write("Ydata,Yfit\n");

    if (!state.data.rewind()) finish("can't read data file");
    state.lines = 0;
    fit_stats& s = state.stats;
    const fit_setup& setup = state.setup;
    while (next_observation(state, console)) {
        const double Y = state.Y;
        if (Y <= s.Ymin) s.Ymin = Y;
        if (Y >= s.Ymax) s.Ymax = Y;
        const double Yfit = eval_fit(state.X, state.coef, setup.Nc, setup.No);
        // Finite coefficients can still overflow at a data point; the line
        // is not written, so the file never shows an INF or NAN.
        if (!std::isfinite(Yfit)) {
            std::snprintf(state.line_buffer.data(), state.line_buffer.size(),
                          "fitted value not finite on line %lld",
                          static_cast<long long>(state.lines));
            finish(state.line_buffer.data());
        }
        if (Yfit <= s.Ymin) s.Ymin = Yfit;
        if (Yfit >= s.Ymax) s.Ymax = Yfit;
        const double d = Yfit - Y;
        s.bias += d;
        s.rms += d * d;
        s.Yrms += Y * Y;

        char* const text = out.reserve(2 * number_text_size);
        std::size_t n = format_number(Y, text);
        text[n++] = ',';
        n += format_number(Yfit, text + n);
        text[n++] = '\n';
        out.commit(n);
    }
    out.close();
    state.data.close();
}

void fit_statistics(run_state& state, std::ostream& console) {
    fit_stats& s = state.stats;
    if (s.Ymin >= s.Ymax) finish("data set is singular");
    if (!(s.Yrms > 0.0)) finish("data set is singular");
    const auto N = static_cast<double>(state.points);
    s.bias = s.bias / N;
    s.rms = std::sqrt(s.rms / N);
    s.Yrms = std::sqrt(s.Yrms / N);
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
