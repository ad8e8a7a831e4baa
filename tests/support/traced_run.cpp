/*
 * Runs the built binary under ptrace and changes its data file while a thread is stopped on
 * entering a chosen read. run_binary_changing_data forks a child that stops itself, sets the trace
 * options, then moves the run from one system call stop to the next. is_the_call picks the read
 * and change_file alters the file, once per run. From then on threads are resumed without system
 * call stops, and the output is collected from temporary files at the end.
 */
#include "support/traced_run.hpp"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace zanfo::test {
namespace {

// The child wrote through a duplicate of this descriptor and so moved the shared offset; the
// rewind is needed to read from the start. The file is closed here, so each can be read only once.
std::string text_of(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    std::fclose(file);
    return text;
}

bool names_file(pid_t pid, unsigned long long fd, const std::string& path) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/fd/%llu", static_cast<int>(pid), fd);
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(link, ec);
    // This compares spellings: the link's target is a resolved path, while absolute() only puts
    // the current directory in front and resolves no symbolic links.
    return !ec && target == std::filesystem::absolute(path);
}

// The reads of the file from its start: the open's first byte, the first
// pass's first piece, then the second pass's first piece.
constexpr int reads_from_start_before_second_pass = 2;

bool is_the_call(pid_t pid, const __ptrace_syscall_info& info, const std::string& path,
                 data_file_call call, int& reads_from_start) {
    // A call stops at its entry and again at its exit; only at the entry can a change still affect
    // what the read returns.
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) return false;
    const auto& args = info.entry.args;
    const bool read = info.entry.nr == SYS_read || info.entry.nr == SYS_pread64;
    if (!read || !names_file(pid, args[0], path)) return false;
    if (call == data_file_call::first_read) return true;
    // The fourth argument of pread64 is the file offset; a plain read carries none and is not
    // counted.
    const bool from_start = info.entry.nr == SYS_pread64 && args[3] == 0;
    // The count is compared before it goes up: the first two reads see 0 and 1, the third sees 2
    // and matches. The caller keeps the counter, so reads from different threads add up.
    return from_start && reads_from_start++ == reads_from_start_before_second_pass;
}

void change_file(const std::string& path, const std::string& text, file_change how) {
    // Appending or overwriting with nothing changes nothing, but truncating to an empty text
    // empties the file.
    if (text.empty() && how != file_change::truncate) return;
    const int fd =
        ::open(path.c_str(), how == file_change::append ? O_WRONLY | O_APPEND : O_WRONLY);
    if (fd < 0) return;
    const ssize_t written = how == file_change::append ? ::write(fd, text.data(), text.size())
                                                       : ::pwrite(fd, text.data(), text.size(), 0);
    // The text is written over the start first and the rest cut off after it: "abc" into a file of
    // ten bytes leaves three.
    const int cut =
        how == file_change::truncate ? ::ftruncate(fd, static_cast<off_t>(text.size())) : 0;
    (void)written;
    (void)cut;
    ::close(fd);
}

} // namespace

traced_result run_binary_changing_data(const std::vector<std::string>& args,
                                       const std::string& data_path, data_file_call call,
                                       const std::string& text, file_change how) {
    std::vector<std::string> words{ZANFO_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    traced_result result;
    // Files rather than pipes, since the parent sits in waitpid and drains nothing: a full pipe
    // would block the child.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr) return result;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(::fileno(out), STDOUT_FILENO);
        ::dup2(::fileno(err), STDERR_FILENO);
        // The child then exits instead of stopping, which the parent reports as traced == false.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
        // A sanitizer build's leak check cannot run under a tracer.
        const char* const asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        ::raise(SIGSTOP); // for the tracer to set its options before the exec
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Every thread of the run is traced: on several threads the call may
    // come from any of them.
    if (!WIFSTOPPED(status) || ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
                                        PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL |
                                            PTRACE_O_TRACEEXEC | PTRACE_O_TRACECLONE) != 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        std::fclose(out);
        std::fclose(err);
        return result;
    }
    result.traced = true;
    int reads_from_start = 0;
    pid_t stopped = child;
    int signal_to_pass = 0;
    // Each round resumes the thread that stopped last and waits for the next stop of any. After a
    // thread has ended the resume merely fails, which is why its result is ignored.
    for (;;) {
        (void)::ptrace(result.held ? PTRACE_CONT : PTRACE_SYSCALL, stopped, nullptr,
                       signal_to_pass);
        signal_to_pass = 0;
        int thread_status = 0;
        // __WALL includes threads made by clone. Waiting for -1 also reaps any other child of this
        // process, so a caller should have none running.
        stopped = ::waitpid(-1, &thread_status, __WALL);
        if (stopped < 0) break;
        if (WIFEXITED(thread_status) || WIFSIGNALED(thread_status)) {
            if (stopped == child) {
                status = thread_status;
                break;
            }
            continue; // a thread of the run ended; the run goes on
        }
        if (!WIFSTOPPED(thread_status)) continue;
        const int stop = WSTOPSIG(thread_status);
        // PTRACE_O_TRACESYSGOOD sets bit 0x80 on system call stops, which tells them from other
        // SIGTRAP stops.
        if (stop == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            if (!result.held &&
                ::ptrace(PTRACE_GET_SYSCALL_INFO, stopped, sizeof info, &info) > 0 &&
                is_the_call(stopped, info, data_path, call, reads_from_start)) {
                change_file(data_path, text, how);
                result.held = true;
            }
        } else if (stop == SIGSTOP && thread_status >> 16 == 0 && stopped != child) {
            // A new thread's first stop: it is traced from here on.
        } else if (stop != SIGTRAP) {
            // A plain SIGTRAP, as exec and clone events give, is not passed on, as its default
            // action would kill the run.
            signal_to_pass = stop; // the run's own signals go on to it
        }
    }
    result.run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.run.out = text_of(out);
    result.run.err = text_of(err);
    return result;
}

} // namespace zanfo::test
