#include "support/run_zanfo.hpp"

#include <csignal>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "driver/run.hpp"

namespace zanfo::test {

const char* const banner = "ZANFO/V1.0: binomial expansion curve-fitter -> Y(X1,X2,...)=...\n"
                           "  (c) the ZANFO authors\n";

namespace {
std::vector<char*> argv_of(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    return argv;
}
} // namespace

run_result run_in_process(const std::vector<std::string>& args) {
    std::vector<std::string> words{"zanfo"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = argv_of(words);
    std::ostringstream console;
    std::ostringstream errors;
    run_result result;
    result.status = zanfo::run(argv, console, errors);
    result.console = console.str();
    result.errors = errors.str();
    return result;
}

run_result run_binary(const std::vector<std::string>& args, int timeout_seconds) {
    std::vector<std::string> words{ZANFO_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = argv_of(words);
    argv.push_back(nullptr);

    run_result result;
    int out[2];
    if (::pipe(out) != 0) return result;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    char chunk[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(child, SIGKILL);
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n <= 0) break;
        result.console.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return result;
}

} // namespace zanfo::test
