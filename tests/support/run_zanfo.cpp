/*
 * Runs zanfo for a test either by calling its entry function in the test process or by starting
 * the built binary as a child, and returns both outcomes in the same result type.
 */
#include "support/run_zanfo.hpp"

#include <sstream>

#include "driver/run.hpp"
#include "support/run_program.hpp"

namespace zanfo::test {

const char* const zanfo_binary = ZANFO_BINARY;

const char* const banner = "ZANFO/V1.0: binomial expansion curve-fitter -> Y(X1,X2,...)=...\n"
                           "  (c) the ZANFO authors\n";

namespace {
constexpr std::string_view failure_end = "\nAbnormal program termination\n";
}

std::string failure(const std::string& message) {
    return "\n" + message + std::string(failure_end);
}

bool ends_as_failure(std::string_view console) { return console.ends_with(failure_end); }

run_result run_in_process(const std::vector<std::string>& args) {
    return run_in_process(args, zanfo::fit_options{});
}

run_result run_in_process(const std::vector<std::string>& args, const zanfo::fit_options& options) {
    std::vector<std::string> words{"zanfo"};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of words, so words must be complete before the loop and
    // outlive the call; adding to it later could move the strings.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    std::ostringstream console;
    std::ostringstream errors;
    run_result result;
    // Nothing limits the time here, so a run that hangs also hangs the test, and timed_out keeps
    // its default of false.
    result.status = zanfo::run(argv, console, errors, options);
    result.console = console.str();
    result.errors = errors.str();
    return result;
}

run_result run_binary(const std::vector<std::string>& args, int timeout_seconds) {
    std::vector<std::string> argv{zanfo_binary};
    argv.insert(argv.end(), args.begin(), args.end());
    const program_result child = run_program(argv, {}, timeout_seconds);
    return {child.out, child.err, child.status, child.timed_out};
}

} // namespace zanfo::test
