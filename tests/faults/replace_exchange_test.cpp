// How a result file takes the place of the earlier one. Where a file stands
// under the name, the new one is swapped with it (renameat2 with
// RENAME_EXCHANGE) and the earlier file, now under the temporary name, is
// removed; a swap the system refuses falls back to the plain rename. Faults
// and signals at the swap and at the removal leave every name with a whole
// file and no temporary file. A name no swap nor rename can replace is
// copied over in place, only once the room for it is held, never waiting on
// a FIFO, and a copy that a failing disk leaves in part says what the file
// now holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::file_names;
using zanfo::test::read_file;
using zanfo::test::result_files;
using zanfo::test::write_file;

const std::vector<std::string> all_names{"ZANFO.COD", "ZANFO.OUT", "ZANFO.PLT", "data.txt"};

// Lines enough that ZANFO.OUT takes several of the writer's 256 KiB blocks.
std::string data_of(int lines) {
    std::string data;
    for (int i = 0; i < lines; ++i)
        data += std::to_string(1.5 * i + (i % 5) * 0.125) + " " + std::to_string(i) + "\n";
    return data;
}
const std::string data = data_of(40000);

struct shim_run {
    zanfo::test::program_result result;
    std::map<std::string, long> counts;
};

std::string report_path() {
    return (fs::temp_directory_path() / "zanfo-exchange-report").string() +
           std::to_string(::getpid());
}

std::vector<std::string> shim_env(std::vector<std::string> env) {
    env.push_back(std::string("LD_PRELOAD=") + ZANFO_FAULT_SHIM);
    env.push_back("ZANFO_FAULT_REPORT=" + report_path());
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    return env;
}

std::map<std::string, long> read_counts() {
    std::map<std::string, long> counts;
    std::ifstream in(report_path());
    std::string name;
    long count = 0;
    while (in >> name >> count) counts[name] = count;
    fs::remove(report_path());
    return counts;
}

shim_run run_with_shim(const std::vector<std::string>& env, int timeout = 60) {
    shim_run run;
    run.result = zanfo::test::run_program({zanfo::test::zanfo_binary, "data.txt", "2", "2"},
                                          shim_env(env), timeout);
    run.counts = read_counts();
    return run;
}

std::vector<std::string> faults(const char* call, const std::string& n, const char* kind) {
    return {std::string("ZANFO_FAULT_CALL=") + call, "ZANFO_FAULT_N=" + n,
            std::string("ZANFO_FAULT_KIND=") + kind};
}

void lay_out_earlier() {
    write_file("data.txt", data);
    for (const char* f : result_files) write_file(f, std::string("earlier ") + f + "\n");
}

// The files of a run over earlier ones with nothing injected.
struct clean_results {
    shim_run run;
    std::map<std::string, std::string> files;
};
const clean_results& clean() {
    static const clean_results results = [] {
        zanfo::test::temp_dir dir;
        lay_out_earlier();
        clean_results r;
        r.run = run_with_shim({});
        for (const char* f : result_files) r.files[f] = read_file(f);
        return r;
    }();
    return results;
}

TEST(ReplaceByExchange, AnEarlierFileIsSwappedAndRemovedNoneIsRenamedOver) {
    const shim_run& over = clean().run;
    ASSERT_EQ(over.result.status, 0) << over.result.err;
    EXPECT_EQ(over.counts.at("renameat2"), 3);
    EXPECT_EQ(over.counts.at("unlink"), 3);
    EXPECT_EQ(over.counts.at("rename"), 0);
    // With no file to swap with, the rename alone.
    zanfo::test::temp_dir dir;
    write_file("data.txt", data);
    const shim_run fresh = run_with_shim({});
    ASSERT_EQ(fresh.result.status, 0) << fresh.result.err;
    EXPECT_EQ(fresh.result.out, over.result.out);
    EXPECT_EQ(fresh.counts.at("renameat2"), 0);
    EXPECT_EQ(fresh.counts.at("rename"), 3);
    for (const char* f : result_files) EXPECT_EQ(read_file(f), clean().files.at(f)) << f;
}

// A swap refused or failing, and a removal failing: every run is the clean
// one, byte for byte, by the plain rename where renames says one was made.
struct swap_fault {
    const char* call;
    const char* kind;
    long renames;
};
constexpr swap_fault swap_faults[] = {
    {"renameat2", "einval", 1}, // a file system without the swap
    {"renameat2", "enosys", 1}, // a kernel without renameat2
    {"renameat2", "eio", 1},
    {"renameat2", "enospc", 1},
    {"renameat2", "eintr", 0},
    // The earlier file cannot go: swapped back, it is renamed over.
    {"unlink", "eio", 1},
    {"unlink", "eintr", 0},
};

TEST(ReplaceByExchange, FaultsAtTheSwapAndTheRemovalLeaveWholeFiles) {
    ASSERT_EQ(clean().run.result.status, 0);
    for (const swap_fault& fault : swap_faults) {
        for (int n = 1; n <= 3; ++n) {
            SCOPED_TRACE(std::string(fault.kind) + " at " + fault.call + " " + std::to_string(n));
            zanfo::test::temp_dir dir;
            lay_out_earlier();
            const shim_run run = run_with_shim(faults(fault.call, std::to_string(n), fault.kind));
            EXPECT_EQ(run.counts.at("injected"), 1);
            EXPECT_EQ(run.result.status, 0) << run.result.err;
            EXPECT_EQ(run.result.out, clean().run.result.out);
            EXPECT_EQ(run.result.err, "");
            EXPECT_EQ(run.counts.at("rename"), fault.renames);
            for (const char* f : result_files) EXPECT_EQ(read_file(f), clean().files.at(f)) << f;
            EXPECT_EQ(file_names(), all_names);
        }
    }
}

bool wait_for_file(const std::string& marker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return fs::exists(marker);
}

// The run, started with the shim, stalls in a call; the signal it is sent
// meanwhile is taken once the file is in place. Returns the wait status.
int signal_in_stall(const std::vector<std::string>& fault_env, int signal) {
    const std::string marker = (fs::temp_directory_path() / "zanfo-exchange-stalled-").string() +
                               std::to_string(::getpid());
    fs::remove(marker);
    std::vector<std::string> env = shim_env(fault_env);
    env.push_back("ZANFO_FAULT_STALLED=" + marker);
    env.push_back("ZANFO_FAULT_STALL_TENTHS=10");
    const pid_t child = ::fork();
    if (child == 0) {
        for (const std::string& e : env) ::putenv(::strdup(e.c_str()));
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(zanfo::test::zanfo_binary, zanfo::test::zanfo_binary, "data.txt", "2", "2",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const bool stalled = wait_for_file(marker);
    ::kill(child, stalled ? signal : SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::remove(marker);
    fs::remove(report_path());
    EXPECT_TRUE(stalled) << "the run never reached the call";
    return status;
}

struct signal_case {
    int signal;
    const char* call;
    int n; // which file: 1 to 3
};
constexpr signal_case signal_cases[] = {
    {SIGINT, "renameat2", 1},  {SIGTERM, "renameat2", 2}, {SIGHUP, "renameat2", 3},
    {SIGQUIT, "renameat2", 1}, {SIGINT, "unlink", 1},     {SIGTERM, "unlink", 2},
    {SIGHUP, "unlink", 3},     {SIGQUIT, "unlink", 2},
};

TEST(ReplaceByExchange, ASignalAtTheSwapOrTheRemovalLeavesWholeFiles) {
    ASSERT_EQ(clean().run.result.status, 0);
    for (const signal_case& c : signal_cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " at " + c.call + " " +
                     std::to_string(c.n));
        zanfo::test::temp_dir dir;
        lay_out_earlier();
        const int status = signal_in_stall(faults(c.call, std::to_string(c.n), "stall"), c.signal);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        // The file whose swap the signal met is in place, whole.
        for (int f = 1; f <= 3; ++f)
            EXPECT_EQ(read_file(result_files[f - 1]),
                      f <= c.n ? clean().files.at(result_files[f - 1])
                               : std::string("earlier ") + result_files[f - 1] + "\n")
                << result_files[f - 1];
        EXPECT_EQ(file_names(), all_names);
    }
}

// ZANFO.OUT can be neither swapped nor renamed over (a mount point), so it
// is copied in place; a second fault meets the copy.
TEST(ReplaceByExchange, ACopyInPlaceThatCannotBeWholeSaysWhatTheFileHolds) {
    ASSERT_EQ(clean().run.result.status, 0);
    const std::string& complete = clean().files.at("ZANFO.OUT");
    ASSERT_GT(complete.size(), std::size_t{1} << 19);
    const std::string size = std::to_string(complete.size());
    const std::string earlier(1000, 'e');
    const struct {
        const char* what;
        const char* calls;
        const char* ns;
        const char* kinds;
        std::string console_end; // the failure, or "" for the clean report
        std::string err;
        std::string file; // what ZANFO.OUT holds after it
    } cases[] = {
        {"no room for the new text", "renameat2,fallocate", "1,1", "ebusy,enospc",
         zanfo::test::failure("can't write file ZANFO.OUT"),
         "zanfo: ZANFO.OUT: No space left on device\n", earlier},
        {"a disk that fails in the second block", "renameat2,pwrite", "1,2", "ebusy,eio",
         zanfo::test::failure("can't write file ZANFO.OUT"),
         "zanfo: ZANFO.OUT: Input/output error\nzanfo: ZANFO.OUT now holds the first 262144 of "
         "the " +
             size + " bytes of the new file; run again to make it whole\n",
         complete.substr(0, 262144)},
        {"a file system that holds no room", "renameat2,fallocate", "1,1", "ebusy,einval", "",
         "zanfo: ZANFO.OUT was written in place, as no new file can take its name (Device or "
         "resource busy)\n",
         complete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zanfo::test::temp_dir dir;
        write_file("data.txt", data);
        write_file("ZANFO.OUT", earlier);
        const shim_run run = run_with_shim(faults(c.calls, c.ns, c.kinds));
        if (c.console_end.empty()) {
            EXPECT_EQ(run.result.status, 0);
        } else {
            EXPECT_EQ(run.result.status, 1);
            EXPECT_TRUE(run.result.out.ends_with(c.console_end)) << run.result.out;
        }
        EXPECT_EQ(run.result.err, c.err);
        EXPECT_TRUE(read_file("ZANFO.OUT") == c.file) << read_file("ZANFO.OUT").size();
        EXPECT_EQ(file_names().size(), c.console_end.empty() ? 4U : 2U);
    }
}

TEST(ReplaceByExchange, ASignalDuringTheCopyInPlaceWaitsForItsEnd) {
    ASSERT_EQ(clean().run.result.status, 0);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        zanfo::test::temp_dir dir;
        write_file("data.txt", data);
        write_file("ZANFO.OUT", "earlier\n");
        const int status = signal_in_stall({"ZANFO_FAULT_CALL=renameat2,pwrite",
                                            "ZANFO_FAULT_N=1,2", "ZANFO_FAULT_KIND=ebusy,stall"},
                                           signal);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(read_file("ZANFO.OUT") == clean().files.at("ZANFO.OUT"));
        EXPECT_EQ(file_names(), (std::vector<std::string>{"ZANFO.OUT", "data.txt"}));
    }
}

// A FIFO in the name's place (mapped there, so that no rename replaces it)
// is refused at once, reader or none: it would take a part of the text, or
// wait for a reader for ever.
TEST(ReplaceByExchange, AFifoInTheNamesPlaceIsRefusedWithoutWaiting) {
    for (const bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "with a reader" : "without a reader");
        zanfo::test::temp_dir dir;
        write_file("data.txt", data);
        ASSERT_EQ(::mkfifo("ZANFO.OUT", 0644), 0);
        const int held = reader ? ::open("ZANFO.OUT", O_RDONLY | O_NONBLOCK) : -1;
        const shim_run run = run_with_shim(faults("rename", "1", "ebusy"), 20);
        if (held >= 0) ::close(held);
        EXPECT_FALSE(run.result.timed_out);
        EXPECT_EQ(run.result.status, 1);
        EXPECT_TRUE(run.result.out.ends_with(zanfo::test::failure("can't write file ZANFO.OUT")))
            << run.result.out;
        EXPECT_EQ(run.result.err, "zanfo: ZANFO.OUT: not a regular file, so the result can't be "
                                  "written to it whole\n");
        struct stat info {};
        EXPECT_EQ(::lstat("ZANFO.OUT", &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        EXPECT_EQ(file_names(), (std::vector<std::string>{"ZANFO.OUT", "data.txt"}));
    }
}

} // namespace
