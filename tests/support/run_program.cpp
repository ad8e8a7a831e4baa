/*
 * Runs a program as a child process and returns its exit status and both output streams, under a
 * time limit. run_program builds the argument and environment arrays before the fork, so that the
 * child only has to redirect its output, apply set_up_child and exec. The parent meanwhile polls
 * the two pipes until both reach end of file or the deadline passes, then reaps the child.
 */
#include "support/run_program.hpp"

#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string_view>

extern char** environ;

namespace zanfo::test {
namespace {

// In a cross build a program built in the tree runs under the emulator
// (qemu-user): the tests, emulated themselves, cannot start it directly.
std::vector<std::string> through_emulator(const std::vector<std::string>& argv) {
#ifdef ZANFO_EMULATOR
    const std::string tree = ZANFO_BUILD_DIR "/";
    // Only a path inside the build tree gets the emulator's words in front; other programs are
    // started as given.
    if (!argv.empty() && argv[0].starts_with(tree)) {
        std::vector<std::string> words;
        std::string word;
        // The added space ends the last word like the others, and the test for an empty word skips
        // repeated spaces: "emu -L  /x" gives three words.
        for (const char c : std::string_view(ZANFO_EMULATOR " ")) {
            if (c != ' ') {
                word += c;
            } else if (!word.empty()) {
                words.push_back(word);
                word.clear();
            }
        }
        words.insert(words.end(), argv.begin(), argv.end());
        return words;
    }
#endif
    return argv;
}

// After fork, before exec: nothing that allocates.
bool set_up_child(const child_setup& setup) {
    // Sets the soft and the hard limit together, so an unprivileged program cannot raise it again.
    const auto limit = [](int resource, rlim_t value) {
        rlimit to{value, value};
        return ::setrlimit(resource, &to) == 0;
    };
    if (setup.file_size) {
        // An ignored SIGXFSZ would be inherited across exec and hide what the
        // limit does to a program that leaves it at its default.
        std::signal(SIGXFSZ, SIG_DFL);
        if (!limit(RLIMIT_FSIZE, *setup.file_size)) return false;
    }
    if (setup.address_space && !limit(RLIMIT_AS, *setup.address_space)) return false;
    // The user is changed last: once root is given up, setgroups and setgid would be refused.
    if (setup.user)
        return ::setgroups(0, nullptr) == 0 && ::setgid(setup.group) == 0 &&
               ::setuid(*setup.user) == 0;
    return true;
}

} // namespace

program_result run_program(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, int timeout_seconds,
                           const child_setup& setup) {
    std::vector<std::string> words = through_emulator(argv);
    std::vector<char*> args;
    // These pointers lead into words, which must stay unchanged until the exec.
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);

    std::vector<std::string> env_words;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // For "HOME=/root" the name is "HOME"; an entry of that name in environment drops the
        // inherited one.
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& extra : environment)
            replaced = replaced || extra.substr(0, extra.find('=')) == name;
        if (!replaced) env_words.push_back(entry);
    }
    env_words.insert(env_words.end(), environment.begin(), environment.end());
    std::vector<char*> env;
    for (auto& w : env_words) env.push_back(w.data());
    env.push_back(nullptr);

    program_result result;
    int out[2], err[2];
    if (::pipe(out) != 0) return result;
    if (::pipe(err) != 0) return result;
    const pid_t child = ::fork();
    if (child == 0) {
        // Its own process group, so that a timeout ends the helpers it starts too.
        ::setpgid(0, 0);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
        // A failed setup ends as status 126 and a failed exec as 127, which the caller sees as
        // ordinary exit statuses.
        if (!set_up_child(setup)) ::_exit(126);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    char chunk[4096];
    while (open_pipes > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(-child, SIGKILL);
            break;
        }
        // A timeout or an interrupting signal goes back to the top, where the time left is worked
        // out anew.
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            // Zero means that each holder of the write end has closed it, helper processes
            // included.
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll skips a negative descriptor, and the closing loop below does not close it
                // twice.
                fds[i].fd = -1;
                --open_pipes;
            } else {
                sinks[i]->append(chunk, static_cast<std::size_t>(n));
            }
        }
    }
    // Descriptors are still open here only after a timeout.
    for (const pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return result;
}

} // namespace zanfo::test
