// How far a run has come: what the passes tell an observer, the stop it may
// ask for, and the command line's line on a terminal, seen through
// script(1) on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/progress.hpp"
#include "driver/fit_session.hpp"
#include "support/run_program.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::pass_progress;
using zanfo::progress_unit;
using zanfo::test::failure;
using zanfo::test::read_file;
using zanfo::test::write_file;

// Keeps every report; asks for the stop at the first report of stop_pass
// that has stop_at or more done (stop_pass 0: never).
struct recorder final : zanfo::progress_observer {
    std::vector<pass_progress> seen;
    int stop_pass = 0;
    std::uint64_t stop_at = 0;
    bool on_progress(const pass_progress& p) override {
        seen.push_back(p);
        return !(p.pass == stop_pass && p.done >= stop_at);
    }
};

// The example up to its end mark, in eight pieces: a pass over it takes
// every piece.
const std::string example = [] {
    const std::string whole = read_file(fs::path(ZANFO_EXAMPLES_DIR) / "calibration.dat");
    return whole.substr(0, whole.find("$ end"));
}();
constexpr std::size_t small_piece = 64;

zanfo::fit_options options_with(unsigned threads, zanfo::progress_observer* observer) {
    zanfo::fit_options options;
    options.threads = threads;
    options.piece_size = small_piece;
    options.observer = observer;
    return options;
}

struct whole_run {
    zanfo::test::run_result run;
    zanfo::test::file_set files;
};

whole_run run_example(unsigned threads, zanfo::progress_observer* observer) {
    zanfo::test::temp_dir dir;
    write_file("data.dat", example);
    whole_run r;
    r.run = zanfo::test::run_in_process({"data.dat", "2", "2"}, options_with(threads, observer));
    r.files = zanfo::test::files_here();
    return r;
}

// Each pass reports 0 as it starts, then once per piece in file order, and
// ends on the whole of the file; the run is the same as without an observer.
TEST(Progress, EachPassToldPieceByPieceAndTheRunUnchanged) {
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        recorder seen;
        const whole_run with = run_example(threads, &seen);
        const whole_run without = run_example(threads, nullptr);
        EXPECT_EQ(with.run.status, 0);
        EXPECT_EQ(with.run.console, without.run.console);
        EXPECT_EQ(with.run.errors, without.run.errors);
        EXPECT_EQ(with.files, without.files);

        const std::uint64_t size = example.size();
        const std::size_t reports = (size + small_piece - 1) / small_piece + 1;
        ASSERT_EQ(seen.seen.size(), 2 * reports);
        for (std::size_t i = 0; i < seen.seen.size(); ++i) {
            const pass_progress& p = seen.seen[i];
            const std::size_t k = i % reports; // pieces taken in the pass
            EXPECT_EQ(p.pass, i < reports ? 1 : 2) << i;
            EXPECT_EQ(p.passes, 2);
            EXPECT_EQ(p.unit, progress_unit::bytes);
            EXPECT_EQ(p.total, size);
            EXPECT_EQ(p.done, std::min<std::uint64_t>(k * small_piece, size)) << i;
        }
    }
}

struct stop_case {
    int pass;
    std::uint64_t at; // bytes done
    unsigned threads;
    const char* reason;
};

const stop_case stop_cases[] = {
    {1, 0, 1, "the run was stopped in pass 1 of 2, at 0% of the data file"},
    {1, 200, 1, "the run was stopped in pass 1 of 2, at 55% of the data file"},
    {1, 200, 4, "the run was stopped in pass 1 of 2, at 55% of the data file"},
    {2, 0, 4, "the run was stopped in pass 2 of 2, at 0% of the data file"},
    // In the second pass ZANFO.OUT is being written: its temporary goes.
    {2, 200, 1, "the run was stopped in pass 2 of 2, at 55% of the data file"},
    {2, 200, 4, "the run was stopped in pass 2 of 2, at 55% of the data file"},
    {2, 400, 4, "the run was stopped in pass 2 of 2, at 97% of the data file"},
};

TEST(Progress, StopEndsTheRunAsAFailureAndLeavesTheResultFiles) {
    const std::string message = failure("run stopped");
    for (const stop_case& c : stop_cases) {
        SCOPED_TRACE(c.reason + std::string(" on ") + std::to_string(c.threads) + " threads");
        zanfo::test::temp_dir dir;
        const zanfo::test::file_set earlier = {{"data.dat", example},
                                               {"ZANFO.OUT", "an earlier ZANFO.OUT\n"},
                                               {"ZANFO.COD", "an earlier ZANFO.COD\n"},
                                               {"ZANFO.PLT", "an earlier ZANFO.PLT\n"}};
        zanfo::test::lay_out(earlier);
        recorder stopper;
        stopper.stop_pass = c.pass;
        stopper.stop_at = c.at;
        const auto result =
            zanfo::test::run_in_process({"data.dat", "2", "2"}, options_with(c.threads, &stopper));
        EXPECT_EQ(result.status, 1);
        ASSERT_TRUE(result.console.ends_with(message)) << result.console;
        EXPECT_EQ(result.console.find("ZANFO.OUT for comparison") != std::string::npos,
                  c.pass == 2);
        EXPECT_EQ(result.errors,
                  "zanfo: " + std::string(c.reason) + "; every result file is as it was\n");
        // Nothing new, nothing left behind, nothing changed.
        EXPECT_EQ(zanfo::test::files_here(), earlier);
        // The run stopped at once: the stopping report was the last.
        ASSERT_FALSE(stopper.seen.empty());
        EXPECT_EQ(stopper.seen.back().pass, c.pass);
        EXPECT_GE(stopper.seen.back().done, c.at);
        EXPECT_LT(stopper.seen.back().done, c.at + small_piece + (c.at == 0 ? 0 : small_piece));
    }
}

// Point arrays are counted in rows, and a stop comes back as the fit's error.
TEST(Progress, ArraysToldInRowsAndStoppedAsAFitError) {
    std::vector<double> Y(40);
    std::vector<double> X(40);
    for (std::size_t i = 0; i < Y.size(); ++i) {
        X[i] = 0.25 * static_cast<double>(i);
        Y[i] = 1.5 + 2.385 * X[i] - 0.125 * X[i] * X[i] + (i % 3 == 0 ? 0.01 : -0.005);
    }
    zanfo::point_arrays arrays;
    arrays.first[0] = reinterpret_cast<const unsigned char*>(Y.data());
    arrays.first[1] = reinterpret_cast<const unsigned char*>(X.data());
    arrays.stride[0] = arrays.stride[1] = sizeof(double);
    arrays.rows = static_cast<std::int64_t>(Y.size());
    for (const int stop_pass : {0, 2}) {
        SCOPED_TRACE(stop_pass);
        recorder seen;
        seen.stop_pass = stop_pass;
        seen.stop_at = 30;
        zanfo::fit_session session;
        session.prepare({1, 0, 8, &seen});
        session.use_arrays(arrays);
        const std::optional<zanfo::fit_error> error = session.fit(2, 2);
        ASSERT_FALSE(seen.seen.empty());
        for (const pass_progress& p : seen.seen) {
            EXPECT_EQ(p.unit, progress_unit::rows);
            EXPECT_EQ(p.total, 40u);
        }
        if (stop_pass == 0) {
            EXPECT_FALSE(error);
            EXPECT_EQ(seen.seen.back().pass, 2);
            EXPECT_EQ(seen.seen.back().done, 40u);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, "run stopped");
        EXPECT_EQ(error->reason, "the run was stopped in pass 2 of 2, at 80% of the rows; every "
                                 "result file is as it was");
    }
}

// The command line's line, on a pseudo-terminal made by script(1).

std::string found_on_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(':'), rest.size());
        const fs::path candidate = fs::path(rest.substr(0, end)) / name;
        if (!rest.substr(0, end).empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        rest.erase(0, std::min(end + 1, rest.size()));
    }
    return {};
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// What the terminal shows of command, run on one thread with standard
// input from /dev/null, so that script never reads a terminal of the test's.
zanfo::test::program_result on_terminal(const std::string& script, const std::string& command) {
    return zanfo::test::run_program(
        {"/bin/sh", "-c",
         "exec " + quoted(script) + " -qec " + quoted(command) + " /dev/null </dev/null"},
        {"ZANFO_THREADS=1"}, 120);
}

// A quadratic of noisy points, a line of about 23 bytes each: the program
// says nothing of them beyond its report.
std::string smooth_data(std::int64_t lines) {
    std::string text;
    text.reserve(static_cast<std::size_t>(lines) * 24);
    char line[64];
    for (std::int64_t i = 0; i < lines; ++i) {
        const double x = static_cast<double>(i % 100000) * 1e-3;
        const double noise = static_cast<double>((i * 7919) % 1000) * 1e-4;
        std::snprintf(line, sizeof line, "%.6f %.6f\n", 1.5 + 2.385 * x - 0.02 * x * x + noise, x);
        text += line;
    }
    return text;
}

// Lines of smooth_data whose run on one thread lasts about seconds: the
// rate of a short run, scaled.
std::int64_t lines_for(double seconds) {
    constexpr std::int64_t trial = 200'000;
    write_file("data.dat", smooth_data(trial));
    const auto start = std::chrono::steady_clock::now();
    const auto run = zanfo::test::run_program({zanfo::test::zanfo_binary, "data.dat", "2", "2"},
                                              {"ZANFO_THREADS=1"}, 120);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return static_cast<std::int64_t>(static_cast<double>(trial) * seconds / std::max(took, 0.01));
}

// The terminal's text as the program wrote it, line ends as written.
std::string as_written(std::string text) {
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;)
        text.replace(at, 2, "\n");
    return text;
}

struct seen_lines {
    int drawn = 0;
    int erased = 0;
    std::string rest; // everything else, in order
};

// Splits the terminal's text into the progress line's draws ("\rpass ...",
// up to the next carriage return), its erases ("\r", spaces, "\r") and the
// rest; any character of the rest that comes while a line is shown is
// glued to it, a fault.
seen_lines split_terminal(const std::string& text) {
    seen_lines seen;
    bool shown = false;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 6, "\rpass ") == 0) {
            const std::size_t end = text.find('\r', i + 1);
            EXPECT_NE(end, std::string::npos) << "a line is left at the end";
            if (end == std::string::npos) return seen;
            const std::string line = text.substr(i + 1, end - i - 1);
            EXPECT_EQ(line.find('\n'), std::string::npos) << line;
            EXPECT_LT(line.size(), 80u) << line;
            ++seen.drawn;
            shown = true;
            i = end;
            continue;
        }
        if (shown && text[i] == '\r') {
            const std::size_t end = text.find_first_not_of(' ', i + 1);
            if (end != std::string::npos && end > i + 1 && text[end] == '\r') {
                ++seen.erased;
                shown = false;
                i = end + 1;
                continue;
            }
        }
        EXPECT_FALSE(shown) << "written after a line not erased: "
                            << text.substr(i, std::min<std::size_t>(40, text.size() - i));
        shown = false; // said once
        seen.rest += text[i++];
    }
    EXPECT_FALSE(shown) << "the line is not erased at the end";
    return seen;
}

TEST(ProgressOnTerminal, LongRunShowsTheLineAndErasesIt) {
    const std::string script = found_on_path("script");
    if (script.empty()) GTEST_SKIP() << "skipped: needs script(1) from util-linux";
    zanfo::test::temp_dir dir;
    // A trial on a busy machine runs slow and the run after it fast, under
    // the line's second: such a run is made again on twice the lines.
    std::int64_t lines = lines_for(2.2);
    zanfo::test::program_result shown;
    seen_lines seen;
    for (int attempt = 0; attempt < 3 && seen.drawn == 0; ++attempt, lines *= 2) {
        write_file("data.dat", smooth_data(lines));
        shown = on_terminal(script, quoted(zanfo::test::zanfo_binary) + " data.dat 2 2");
        ASSERT_FALSE(shown.timed_out);
        EXPECT_EQ(shown.status, 0);
        seen = split_terminal(shown.out);
    }
    EXPECT_GT(seen.drawn, 0);
    EXPECT_GT(seen.erased, 0);

    // Standard error to a file: not a byte more than without the line, and
    // the report as on the terminal without the line.
    const auto quiet =
        on_terminal(script, quoted(zanfo::test::zanfo_binary) + " data.dat 2 2 2>errors.txt");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(read_file("errors.txt"), "");
    EXPECT_EQ(quiet.out.find("\rpass "), std::string::npos);
    EXPECT_EQ(seen.rest, quiet.out);
    EXPECT_TRUE(as_written(quiet.out).ends_with("to plot results enter VESKO ZANFO.PLT\n"));
}

// A failure at the end of a long first pass: the line is erased before the
// refused line, the message and the reason on standard error.
TEST(ProgressOnTerminal, FailureAfterTheLineIsNotGluedToIt) {
    const std::string script = found_on_path("script");
    if (script.empty()) GTEST_SKIP() << "skipped: needs script(1) from util-linux";
    zanfo::test::temp_dir dir;
    // A first pass of about two seconds, then a line that does not scan.
    // A busy machine's trial can make the runs too short for the line's
    // second, and a load that falls can do so for one of the two runs: both
    // are made again on twice the lines until each has drawn the line.
    const std::string run = quoted(zanfo::test::zanfo_binary) + " data.dat 2 2";
    std::int64_t lines = lines_for(4.0);
    zanfo::test::program_result errors_only;
    zanfo::test::program_result both;
    seen_lines reason;
    seen_lines seen;
    for (int attempt = 0; attempt < 4 && (reason.drawn == 0 || seen.drawn == 0);
         ++attempt, lines *= 2) {
        write_file("data.dat", smooth_data(lines) + "1.5 x\n");
        // Standard output to a file: the terminal has the line and the reason.
        errors_only = on_terminal(script, run + " >report.txt");
        EXPECT_EQ(errors_only.status, 1);
        reason = split_terminal(errors_only.out);
        // Both on the terminal: the report, then the reason after the
        // message it explains.
        both = on_terminal(script, run);
        EXPECT_EQ(both.status, 1);
        seen = split_terminal(both.out);
    }
    EXPECT_GT(reason.drawn, 0);
    EXPECT_TRUE(reason.rest.starts_with("zanfo: ")) << reason.rest;
    const std::string report = read_file("report.txt");
    EXPECT_TRUE(zanfo::test::ends_as_failure(report)) << report;
    EXPECT_GT(seen.drawn, 0);
    EXPECT_EQ(as_written(seen.rest), report + as_written(reason.rest));
}

} // namespace
