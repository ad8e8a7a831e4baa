// What standard error says about a fit, run by run: fits whose coefficients
// cannot be trusted and fits that can, a code file whose six-digit
// coefficients are not the fit, and the reasons of failed runs. The figures
// are held to oracles of the test's own: the exact condition number from
// eigenvalues, and the code file's coefficients, read from the file,
// evaluated on every observation against a fit solved here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fit/basis.hpp"
#include "fit/term_layout.hpp"
#include "support/files.hpp"
#include "support/fit_cases.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace test = zanfo::test;
using test::data_set;

// Says how much trust a fit deserves and so which check check_completed makes. Both badly and
// rank_deficient require a conditioning line as the first line of standard error, while fine
// forbids one.
enum class conditioning { fine, badly, rank_deficient };

// One run that must complete, with the warnings it must give. The conditioning and printed_fails
// vary independently: a rank-deficient fit can be reproduced well by its printed coefficients, and
// a well conditioned one can be missed by them. A null detail means that no wording is checked, as
// in the cases that expect no conditioning line.
struct advice_case {
    std::function<data_set()> data;
    // The order of the fit, given to the program as its third argument.
    int No;
    conditioning condition;
    bool printed_fails; // the code file's coefficients miss the fit
    const char* detail; // in the conditioning line: the cause or the remedy
};

// Builds the table that CompletedFitsWarnExactlyWhenTheyCannotBeTrusted walks through. Each entry
// holds a function and not the data, so a set is made only when its case runs.
std::vector<advice_case> completed_cases() {
    // Takes only functions without arguments; reference and example bind theirs in a closure so
    // that all three give the same type.
    const auto set = [](data_set (*f)()) { return std::function<data_set()>(f); };
    const auto reference = [](const char* name) {
        // The capture copies the pointer, not the characters, and the closure runs after this
        // function has returned. The name must therefore be a string literal or otherwise outlive
        // the table.
        return std::function<data_set()>([name] { return test::reference_set(name); });
    };
    // Both file and Nc are captured by value because the closure outlives this call; a reference
    // would dangle by the time check_completed calls it.
    const auto example = [](const char* file, int Nc) {
        return std::function<data_set()>([file, Nc] { return test::example_set(file, Nc); });
    };
    using c = conditioning;
    // The remedies have the form (X-centre)/half-width, which maps the range of X to -1..1. For
    // example (X-0.5)/0.5 takes 0 to -1 and 1 to 1, and (X-1985)/35 does the same for 1950 and
    // 2020.
    std::vector<advice_case> cases = {
        // Must warn.
        {reference("Filip"), 10, c::rank_deficient, true, "term X^9 is a combination"},
        {set(test::years), 3, c::badly, true, "centre and scale X, as (X-1985)/35"},
        {set(test::unit_interval), 10, c::badly, true, "as (X-0.5)/0.5"},
        {set(test::unit_interval), 15, c::rank_deficient, true, "term X^14 is a combination"},
        {set(test::unit_interval), 20, c::rank_deficient, true, "term X^14 is a combination"},
        {set(test::constant_X2), 2, c::rank_deficient, false, "X2 is 5 on every line; "},
        {set(test::inches_and_centimetres), 1, c::rank_deficient, false, "X2 is 2.54 times X1; "},
        {set(test::celsius_and_fahrenheit), 1, c::rank_deficient, false,
         "X2 is 1.8*X1+32 on every line"},
        {set(test::three_levels), 3, c::rank_deficient, false, "term X^3 is a combination"},
        {set(test::spreadsheet_dates), 1, c::badly, true, "as (X-46016.5)/1.5"},
        {set(test::spreadsheet_dates), 2, c::rank_deficient, true, "as (X-46016.5)/1.5"},
        {set(test::julian_dates), 2, c::rank_deficient, true, "as (X-2460860)/180"},
        // Must not warn.
        {reference("Norris"), 1, c::fine, false, nullptr},
        {reference("Pontius"), 2, c::fine, false, nullptr},
        {set(test::years), 1, c::fine, false, nullptr},
        {set(test::years), 2, c::fine, false, nullptr},
        {set(test::julian_dates), 1, c::fine, false, nullptr},
        // 12 Hz on 10 MHz: below the six digits that ZANFO.OUT shows of Y,
        // but a hundred times the rms error in the code file's constant.
        {set(test::oscillator), 3, c::fine, true, nullptr},
        {example("calibration.dat", 2), 2, c::fine, false, nullptr},
        {example("reactor.csv", 3), 2, c::fine, false, nullptr},
        {example("engine.dat", 5), 2, c::fine, false, nullptr},
    };
    // Five data sets fitted at the same order, none of which may warn, neither of conditioning nor
    // of the printed coefficients.
    for (const char* name : {"Wampler1", "Wampler2", "Wampler3", "Wampler4", "Wampler5"})
        cases.push_back({reference(name), 5, c::fine, false, nullptr});
    // The counterpart of the unit_interval cases above: there order 10 must already warn, while
    // here every order up to 10 must stay silent.
    for (int No = 1; No <= 10; ++No)
        cases.push_back({set(test::symmetric_interval), No, c::fine, false, nullptr});
    return cases;
}

using test::lines_of;

// The number after the first occurrence of key in text; NaN without one.
double number_after(const std::string& text, const std::string& key) {
    // A missing key gives NaN on purpose: every comparison with NaN is false, so the expectation
    // that uses the number fails instead of passing on a made-up value. Only the first occurrence
    // counts, so a key needs enough surrounding words to be unique in the line.
    const auto at = text.find(key);
    if (at == std::string::npos) return std::nan("");
    // strtod skips leading blanks and stops at the first character that cannot belong to the
    // number, so a closing bracket or comma after it does no harm. It gives 0 if no number follows
    // the key.
    return std::strtod(text.c_str() + at + key.size(), nullptr);
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The line number in the data file of each observation, counted from 1.
std::vector<std::int64_t> data_line_numbers(const std::string& text) {
    // Entry i must belong to row i of rows_of for the same text, since check_printed_coefficients
    // indexes both with one i.
    std::vector<std::int64_t> numbers;
    std::int64_t n = 0;
    for (const std::string& line : lines_of(text)) {
        ++n;
        if (!line.empty() && line[0] == '*') continue;
        // A line starting with '$' ends the data; nothing after it is numbered.
        if (!line.empty() && line[0] == '$') break;
        numbers.push_back(n);
    }
    return numbers;
}

// The verdict on the printed coefficients. At most one of fails and falls_short is set, and each
// goes with its own wording of the warning.
struct printed_oracle {
    bool fails = false;
    bool falls_short = false; // below the values' six digits, ten rms errors away
    // The largest deviation over all observations, however small it is relative to Y. The line,
    // Yfit and Yprinted below consider only deviations visible in six digits, so they may describe
    // another observation or none.
    double largest_of_all = 0.0;
    // Stays 0, as do the two values below, while no observation deviates by more than 1e-5 of its
    // fitted value.
    std::int64_t line = 0;
    double Yfit = 0.0;
    double Yprinted = 0.0;
};

// Every observation: the code file's coefficients as the file holds them
// against the fit solved here, which is the program's to the bit.
printed_oracle check_printed_coefficients(const data_set& data, int No, double rms,
                                          const std::string& code, const std::string& out) {
    // Column 0 of a row is Y, and columns 1 to 4 are the variables handed to eval_fit.
    const auto rows = test::rows_of(data.text);
    const auto lines = data_line_numbers(data.text);
    const auto terms = static_cast<std::size_t>(zanfo::count_terms(data.Nc, No));
    // Solved again from the data because the coefficients in the code file are the ones on trial
    // and cannot serve as their own reference.
    const std::vector<double> fit = test::solve_fit(rows, data.Nc, No);
    const std::vector<double> printed = test::coefficients_of(code, terms);
    const auto out_lines = lines_of(out);
    printed_oracle worst;
    double largest = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::array<double, 4> X{rows[i][1], rows[i][2], rows[i][3], rows[i][4]};
        const double Yfit = zanfo::eval_fit(X, fit, data.Nc, No);
        if (i < 3) { // the fit here is the one the run wrote, to its six digits
            // Index i + 1 passes over the first line of the output. Using at() makes an output
            // that is too short throw instead of being read past its end.
            const std::string& written = out_lines.at(i + 1);
            const double Yout = std::strtod(written.c_str() + written.find(',') + 1, nullptr);
            // Rounding to six digits moves a value by at most half a unit of the sixth, which is
            // 5e-6 of the value when the leading digits are 1.00000 and less otherwise.
            EXPECT_NEAR(Yout, Yfit, 5e-6 * std::fabs(Yfit)) << written;
        }
        const double Yprinted = zanfo::eval_fit(X, printed, data.Nc, No);
        const double deviation = std::fabs(Yprinted - Yfit);
        worst.largest_of_all = std::fmax(worst.largest_of_all, deviation);
        // One unit of the sixth digit is at most 1e-5 of the value, so smaller deviations do not
        // show in six digits. The strict comparison with largest keeps the first of equal
        // deviations, and that decides which line number the warning must name.
        if (deviation > 1e-5 * std::fabs(Yfit) && deviation > largest) {
            largest = deviation;
            worst.line = lines[i];
            worst.Yfit = Yfit;
            worst.Yprinted = Yprinted;
        }
    }
    // A visible deviation counts as a failure once it exceeds a tenth of the rms error. Without a
    // visible one, largest is still 0 and this is false.
    worst.fails = largest > 0.1 * rms;
    // Catches what the relative limit hides. For the oscillator, 12 on 1e7 is under the limit of
    // 1e-5 * 1e7 = 100, so fails stays false, yet it is far more than ten times an rms error a
    // hundred times smaller than 12.
    worst.falls_short = !worst.fails && worst.largest_of_all > 10.0 * rms;
    return worst;
}

// The tolerance scales with expected, so an expected value of 0 demands an exact match. A NaN from
// number_after fails here too.
void expect_near_relative(double value, double expected, double relative, const std::string& what) {
    EXPECT_NEAR(value, expected, relative * std::fabs(expected)) << what;
}

// Runs one case and checks its warnings in order: their number, then the conditioning line, then
// the line on the printed coefficients. An ASSERT that fails leaves only this function, so the
// remaining cases of the table still run.
void check_completed(const advice_case& c) {
    const data_set data = c.data();
    const std::string label = data.name + " order " + std::to_string(c.No);
    SCOPED_TRACE(label);
    // Must live until the end of the function, because ZANFO.COD and ZANFO.OUT are read by
    // relative name after the last run.
    test::temp_dir dir;
    test::write_file("data.dat", data.text);
    const std::vector<std::string> args{"data.dat", std::to_string(data.Nc), std::to_string(c.No)};
    const auto result = test::run_in_process(args);
    ASSERT_EQ(result.status, 0) << result.console << result.errors;
    // Advice belongs on standard error alone; standard output must stay free of it.
    EXPECT_FALSE(has(result.console, "zanfo:")) << result.console;
    // The same findings on one thread and on several in small pieces, where
    // the check of the printed coefficients runs piece by piece.
    for (const zanfo::fit_options options : {zanfo::fit_options{1, 0}, zanfo::fit_options{3, 7}}) {
        // Compared as whole texts, so even a different choice of worst line or a different last
        // digit between thread counts is a failure.
        const auto other = test::run_in_process(args, options);
        EXPECT_EQ(other.console, result.console) << options.threads << " threads";
        EXPECT_EQ(other.errors, result.errors) << options.threads << " threads";
    }

    const auto errors = lines_of(result.errors);
    // With a start position of 0, rfind can match only at the beginning of the line, which makes
    // this a prefix test.
    for (const std::string& line : errors) EXPECT_EQ(line.rfind("zanfo: ", 0), 0u) << line;
    // Each kind of finding takes exactly one line, the conditioning first. Filip expects 2, the
    // oscillator 1 and Norris 0.
    const std::size_t expected_lines =
        (c.condition != conditioning::fine ? 1u : 0u) + (c.printed_fails ? 1u : 0u);
    // An ASSERT, since errors[0] and errors.back() below rely on these lines being there.
    ASSERT_EQ(errors.size(), expected_lines) << result.errors;

    // The conditioning line against the exact condition number.
    const int terms = static_cast<int>(zanfo::count_terms(data.Nc, c.No));
    // Computed in long double from the normal matrix, independently of the estimate that the
    // program prints.
    const long double exact = test::exact_condition(
        test::normal_matrix_of(test::rows_of(data.text), data.Nc, c.No), terms);
    // The decimal digits left after the condition number magnifies the rounding error of a double,
    // 2^-53 or about 1.11e-16. A condition of 1e11 gives 1.11e-5 and so 4.95 digits.
    const double error_digits = -std::log10(static_cast<double>(exact) * 0x1p-53);
    // For a fine case whose printed coefficients fail, this holds the line about those
    // coefficients instead. That is harmless, because the fine branch does not read it and such a
    // case has a null detail.
    const std::string condition_line = expected_lines > 0 ? errors[0] : "";
    switch (c.condition) {
    case conditioning::fine:
        // More than six digits means a condition number below about 9.0e9, so all six printed
        // digits of a coefficient can carry meaning.
        EXPECT_GT(error_digits, 6.0) << "exact " << static_cast<double>(exact);
        break;
    case conditioning::badly: {
        EXPECT_TRUE(has(condition_line, "zanfo: the fit is badly conditioned")) << condition_line;
        const double estimate = number_after(condition_line, "(condition estimate ");
        // An estimate is enough within a factor of ten either way; the next digits check allows
        // for the same spread.
        EXPECT_GT(estimate, 0.1 * static_cast<double>(exact)) << condition_line;
        EXPECT_LT(estimate, 10.0 * static_cast<double>(exact)) << condition_line;
        const double digits = number_after(condition_line, "only about ");
        EXPECT_LE(digits, 5.0) << condition_line;
        // A factor of ten in the estimate shifts the digits by one, so a neighbouring whole number
        // is accepted. For an exact condition of 1e11 the floor of 4.95 is 4, and 3, 4 or 5 may be
        // printed.
        EXPECT_LE(std::fabs(digits - std::floor(error_digits)), 1.0)
            << condition_line << " exact " << static_cast<double>(exact);
        break;
    }
    case conditioning::rank_deficient:
        EXPECT_TRUE(has(condition_line, "zanfo: the fit is rank-deficient")) << condition_line;
        EXPECT_TRUE(has(condition_line, "the coefficients in ZANFO.COD are arbitrary"));
        // At 1e14 the magnified rounding error is about 0.011, which leaves fewer than two digits.
        EXPECT_GT(exact, 1e14L);
        break;
    }
    if (c.detail != nullptr) {
        EXPECT_TRUE(has(condition_line, c.detail)) << condition_line;
    }

    // The code file's coefficients, on every observation.
    if (data.Nc != 2) return; // the oracle reads one-variable sums only
    // The rms error is taken from the run's own summary, so the limits of the oracle and the
    // figures in the warning rest on the same value.
    const double rms = test::summary_value(result.console, "error: rms");
    const printed_oracle oracle = check_printed_coefficients(
        data, c.No, rms, test::read_file("ZANFO.COD"), test::read_file("ZANFO.OUT"));
    // The table has one flag for both kinds of miss; the oracle decides which of the two wordings
    // is checked below.
    EXPECT_EQ(oracle.fails || oracle.falls_short, c.printed_fails);
    if (!c.printed_fails) return;
    // There is at least one line here, as printed_fails added one to the asserted count, and with
    // two lines the conditioning comes first.
    const std::string& line = errors.back();
    // This wording names no observation, only the largest deviation and the rms error, so line,
    // Yfit and Yprinted are not compared.
    if (oracle.falls_short) {
        EXPECT_TRUE(has(line, "zanfo: the coefficients printed in ZANFO.COD give the fit only to "
                              "about "))
            << line;
        expect_near_relative(number_after(line, " only to about "), oracle.largest_of_all, 0.05,
                             line);
        expect_near_relative(number_after(line, " times its rms error "), rms, 1e-6, line);
        return;
    }
    // Reached without a finding only if the table expects one that the oracle does not confirm.
    // The expectation above has then already failed, and the oracle has no worst line to compare
    // with.
    if (!oracle.fails) return;
    EXPECT_TRUE(has(line, "zanfo: the coefficients printed in ZANFO.COD do not reproduce the fit: "
                          "on line " +
                              std::to_string(oracle.line) + " they give "))
        << line << "\nworst line " << oracle.line;
    const double A = number_after(line, " they give ");
    const double B = number_after(line, " where the fit gives ");
    const double D = number_after(line, ", off by ");
    // The line gives rounded values, so they are held only to about one unit of the sixth digit.
    expect_near_relative(A, oracle.Yprinted, 1e-5, line);
    expect_near_relative(B, oracle.Yfit, 1e-5, line);
    expect_near_relative(D, std::fabs(oracle.Yprinted - oracle.Yfit), 1e-3, line);
    const auto times = line.find(" times the rms error ");
    ASSERT_NE(times, std::string::npos) << line;
    // The ratio stands before its key, so number_after cannot read it. The search goes back from
    // the key to the nearest comma: in ", off by 0.5, 25 times the rms error 0.02" it stops before
    // 25, which is 0.5 / 0.02.
    const double ratio = std::strtod(line.c_str() + line.rfind(", ", times) + 2, nullptr);
    expect_near_relative(ratio, D / rms, 0.05, line);
    expect_near_relative(number_after(line, " times the rms error "), rms, 1e-6, line);
}

TEST(FitAdvice, CompletedFitsWarnExactlyWhenTheyCannotBeTrusted) {
    for (const advice_case& c : completed_cases()) check_completed(c);
}

// One run that must end with status 1 and explain itself in a single line. Every entry of parts
// must occur in that line, in any order.
struct failed_case {
    std::function<data_set()> data;
    int No;
    const char* message; // on standard output
    std::vector<const char*> parts;
    // Where it is not 0, the factor suggested in the line is applied to it: 7e-7 times 1E9 gives
    // 700, and 3e200 divided by 1E198 gives 300.
    double magnitude; // the size of the value to rescale, 0 for none
};

// The 2 is the number of columns, Y first and then the single variable X.
data_set inline_set(const char* name, const char* text) { return {name, 2, text}; }

// Checks both the old message on standard output and the explanation on standard error, since one
// short message covers several causes, such as rank deficiency, a pivot tolerance and overflow.
TEST(FitAdvice, FailedRunsSayWhyAndWhatToRescale) {
    const failed_case cases[] = {
        {test::radius_and_diameter,
         1,
         "linear equations solver failed",
         {"zanfo: the solver failed because the fit is rank-deficient", "X2 is 2 times X1",
          "X2 is 2 times X1; leave X1 or X2 out"},
         0.0},
        {test::wavelengths,
         2,
         "linear equations solver failed",
         {"zanfo: the solver failed only on its absolute pivot tolerance 1.08E-19: the fit is "
          "well conditioned (condition estimate ",
          "X is no larger than 7E-7", "multiply X by 1E9 (nanometres for metres"},
         7e-7},
        {test::nanoseconds,
         3,
         "linear equations solver failed",
         {"the fit is well conditioned", "X is no larger than 1E-7", "multiply X by 1E9"},
         1e-7},
        {test::tiny_Y,
         1,
         "data set is singular",
         {"zanfo: the data set is not singular: Y and the fit are no larger than 7E-170, so the "
          "squares of Y underflow to 0; multiply Y by 1E171 and fit again"},
         7e-170},
        {[] { return inline_set("X always 0", "1 0\n2 0\n3 0\n"); },
         1,
         "linear equations solver failed",
         {"zanfo: the solver failed because the fit is rank-deficient (the factorisation stops at "
          "term X): X is 0 on every line; with nothing to fit against, only order 0, the mean of "
          "Y, is determined"},
         0.0},
        {[] { return inline_set("huge X", "1 1e200\n2 2e200\n3 3e200\n"); },
         1,
         "linear equations solver failed",
         {"zanfo: the sums of the normal equations overflow a double: X reaches 3E200; divide X "
          "by 1E198 and fit again"},
         3e200},
        {[] { return inline_set("X near 1e-300", "1 1e-300\n2 2e-300\n4 3e-300\n5 4e-300\n"); },
         2,
         "linear equations solver failed",
         {"X is no larger than 4E-300, so its powers from X^2 on", "multiply X by 1E300"},
         4e-300},
        {[] { return inline_set("huge Y", "1e300 1e10\n2e300 2e10\n4e300 3e10\n"); },
         1,
         "linear equations solver failed",
         {"zanfo: the sums of the normal equations overflow a double: Y times the terms exceeds "
          "its range; divide Y by a power of ten"},
         0.0},
    };
    for (const failed_case& c : cases) {
        const data_set data = c.data();
        SCOPED_TRACE(data.name);
        test::temp_dir dir;
        test::write_file("data.dat", data.text);
        const auto result =
            test::run_in_process({"data.dat", std::to_string(data.Nc), std::to_string(c.No)});
        EXPECT_EQ(result.status, 1);
        // The newlines on both sides require the message to be a whole line, directly followed by
        // the one that starts with "Abnormal".
        EXPECT_TRUE(has(result.console, std::string("\n") + c.message + "\nAbnormal"))
            << result.console;
        const auto errors = lines_of(result.errors);
        // Protects errors[0] below. Unlike in check_completed, a failure here leaves the test
        // itself, so the later cases do not run.
        ASSERT_EQ(errors.size(), 1u) << result.errors;
        for (const char* part : c.parts) EXPECT_TRUE(has(errors[0], part)) << errors[0];
        // An exact comparison is sound, as the value is copied unchanged from the table.
        if (c.magnitude == 0.0) continue;
        // The suggested factor brings the value to between 1 and 1000.
        const bool divide = has(errors[0], " by 1E") && has(errors[0], "divide");
        // Reads the number after the first " by " of the line, so a message with a magnitude must
        // not use that word before its remedy.
        const double factor = number_after(errors[0], " by ");
        const double scaled = divide ? c.magnitude / factor : c.magnitude * factor;
        EXPECT_GE(scaled, 1.0) << errors[0];
        EXPECT_LT(scaled, 1000.0) << errors[0];
    }
}

// Y so small that its squares are subnormal: the run completes, but its
// rms error has lost its digits, and says so.
TEST(FitAdvice, SubnormalSquaresOfYAreNamed) {
    test::temp_dir dir;
    // The square of 2.1e-158 is 4.4e-316, below the smallest normal double of about 2.2e-308 but
    // not 0. The run can therefore finish, unlike the one on tiny_Y, where 7e-170 squared is 0.
    test::write_file("data.dat", "2.1e-158 1\n2.9e-158 2\n4.2e-158 3\n4.8e-158 4\n");
    const auto result = test::run_in_process({"data.dat", "2", "1"});
    ASSERT_EQ(result.status, 0) << result.console;
    // The whole text is compared, so no other warning may appear. The 4.9E-158 comes from the fit
    // and not from Y: the line through these points reaches 4.91e-158 at X = 4, above the largest
    // Y of 4.8e-158. Multiplied by 1E159 that is 49.
    EXPECT_EQ(result.errors, "zanfo: Y and the fit are no larger than 4.9E-158, so the squares "
                             "behind the rms "
                             "error and the F-value underflow and lose their digits; multiply Y "
                             "by 1E159 and fit again\n");
}

// Values below 0 read as those above it do, with the remedy's sign turned
// ("add 101325 to Y" for "subtract 101325 from Y"), and values of the
// subnormal range get no number that a double cannot carry.
TEST(FitAdvice, NumbersOfEitherSignAndOfTheSubnormalRange) {
    struct sign_case {
        const char* name;
        const char* text;
        int status;
        std::vector<const char*> parts;
    };
    // In the subnormal range values are multiples of about 4.94e-324, so -9e-324 is stored as two
    // steps and reported as 9.9E-324. For a Y of 4e-320 the factor to reach 1 would be 2.5e319,
    // beyond the largest double, so the remedy there names no number.
    const sign_case cases[] = {
        {"X just below -1.797693",
         "1 -1.7976932\n2 -1.797693\n3 -1.7976931\n",
         0,
         {"\nzanfo: X varies only from -1.7976932 to -1.797693, by 2E-7, less than one unit of "
          "its sixth digit (1E-5): the six-digit coefficients of ZANFO.COD cannot follow its "
          "terms over so small a change; add 1.79769 to X and fit again\n",
          "centre and scale X, as (X+1.7976931)/1E-7"}},
        {"X just above 1.797693",
         "1 1.7976932\n2 1.797693\n3 1.7976931\n",
         0,
         {"\nzanfo: X varies only from 1.797693 to 1.7976932, by 2E-7, less than one unit of its "
          "sixth digit (1E-5): the six-digit coefficients of ZANFO.COD cannot follow its terms "
          "over so small a change; subtract 1.79769 from X and fit again\n",
          "centre and scale X, as (X-1.7976931)/1E-7"}},
        {"Y near -101325",
         "-101325.001 1\n-101325.002 2\n-101325.0015 3\n",
         0,
         {"zanfo: Y varies only from -101325.002 to -101325.001, by 0.001, less than one unit of "
          "its sixth digit (1): ZANFO.OUT and ZANFO.COD show six digits, so they show almost "
          "nothing of its change; add 101325 to Y and fit again\n"}},
        {"Y near 101325",
         "101325.001 1\n101325.002 2\n101325.0015 3\n",
         0,
         {"; subtract 101325 from Y and fit again\n"}},
        // The half-width is one subnormal step: no centring can be written,
        // and the values themselves have lost their digits.
        {"X of the subnormal range",
         "4 -9e-324\n60 4.9e-324\n",
         1,
         {"zanfo: the solver failed because the fit is rank-deficient (the factorisation stops "
          "at term X): X is no larger than 9.9E-324, below the smallest normal double "
          "(2.2E-308): its values and the sums of its powers, up to X^2, have lost their digits "
          "to underflow; bring X nearer to 1 and fit again\n"}},
        {"Y of the subnormal range",
         "1e-320 1\n2e-320 2\n4e-320 3\n",
         1,
         {"zanfo: the data set is not singular: Y and the fit are no larger than 4E-320, so the "
          "squares of Y underflow to 0; bring Y nearer to 1 and fit again\n"}},
    };
    for (const sign_case& c : cases) {
        SCOPED_TRACE(c.name);
        test::temp_dir dir;
        test::write_file("data.dat", c.text);
        const auto result = test::run_in_process({"data.dat", "2", "1"});
        EXPECT_EQ(result.status, c.status) << result.console;
        // The leading newline lets a part that begins with one match the first line too. Parts
        // with a newline at both ends thus stand for a complete line.
        const std::string errors = "\n" + result.errors;
        for (const char* part : c.parts) EXPECT_TRUE(has(errors, part)) << result.errors;
        // These are the traces of a number that went wrong: a value that is not finite, or a
        // negative one put behind a sign or "subtract" without turning the sign.
        for (const char* wrong : {"NAN", "INF", "+-", "subtract -"})
            EXPECT_FALSE(has(errors, wrong)) << result.errors;
    }
}

// The golden runs say on standard error what their "errors" file holds;
// without one, nothing.
TEST(FitAdvice, GoldenCasesSayNothingButTheirErrors) {
    namespace fs = std::filesystem;
    for (const auto& folder : fs::directory_iterator(ZANFO_CASES_DIR)) {
        SCOPED_TRACE(folder.path().filename().string());
        // A new directory for each case, because fs::copy throws if the target exists and because
        // a leftover "errors" file would change what the next case expects.
        test::temp_dir dir;
        std::vector<std::string> args;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            fs::copy(entry.path(), entry.path().filename());
        // Each line of the args file is one argument, so an argument may contain blanks.
        for (const std::string& line : lines_of(test::read_file("args"))) args.push_back(line);
        // Read before the run, so that the expectation comes from the case's own files.
        const std::string expected = fs::exists("errors") ? test::read_file("errors") : "";
        const auto result = test::run_in_process(args);
        EXPECT_EQ(result.errors, expected);
    }
}

} // namespace
