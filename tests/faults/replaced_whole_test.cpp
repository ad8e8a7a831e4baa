// Result files are replaced whole: a run stopped by a signal in the middle
// of writing one leaves no temporary file and every result file either as
// an earlier run left it or complete, and two runs at once in one directory
// each leave complete files.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using zanfo::test::read_file;
using zanfo::test::write_file;

using zanfo::test::result_files;

// The binary in the current directory with extra environment entries; its
// output goes nowhere.
pid_t start_zanfo(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
    std::vector<std::string> words{zanfo::test::zanfo_binary};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> env_words;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(extra.begin(), extra.end(),
                         [&](const std::string& x) { return x.starts_with(name); }))
            env_words.push_back(entry);
    }
    env_words.insert(env_words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (auto& w : env_words) env.push_back(w.data());
    env.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // SIGQUIT would leave a core file beside the result files.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execve(argv[0], argv.data(), env.data());
        ::_exit(127);
    }
    return child;
}

int wait_for(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

std::string data_of(int lines, double slope) {
    std::string data;
    for (int i = 0; i < lines; ++i)
        data += std::to_string(slope * i + (i % 5) * 0.125) + " " + std::to_string(i) + "\n";
    return data;
}

// The files a run of data leaves when nothing stops it.
std::vector<std::string> complete_results(const std::string& name, const std::string& data) {
    zanfo::test::temp_dir dir;
    write_file(name, data);
    EXPECT_EQ(zanfo::test::run_in_process({name, "2", "2"}).status, 0);
    std::vector<std::string> files;
    for (const char* f : result_files) files.push_back(read_file(f));
    return files;
}

TEST(ReplacedWhole, SignalInTheMiddleOfAFile) {
    const std::string data = data_of(3000, 1.5);
    const std::vector<std::string> complete = complete_results("data.txt", data);
    const std::string marker =
        (fs::temp_directory_path() / "zanfo-stalled-").string() + std::to_string(::getpid());
    // Writes 1 to 3 are those of ZANFO.OUT, ZANFO.COD and ZANFO.PLT.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        for (int write = 1; write <= 3; ++write) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " in write " + std::to_string(write));
            zanfo::test::temp_dir dir;
            write_file("data.txt", data);
            for (const char* f : result_files) write_file(f, "earlier\n");
            fs::remove(marker);
            const pid_t child =
                start_zanfo({"data.txt", "2", "2"},
                            {std::string("LD_PRELOAD=") + ZANFO_FAULT_SHIM,
                             "ZANFO_FAULT_CALL=write", "ZANFO_FAULT_N=" + std::to_string(write),
                             "ZANFO_FAULT_KIND=stall", "ZANFO_FAULT_STALLED=" + marker,
                             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (!fs::exists(marker)) {
                ::kill(child, SIGKILL);
                wait_for(child);
                FAIL() << "the run never reached the write";
            }
            // The file being written exists under its temporary name now.
            EXPECT_EQ(zanfo::test::file_names().size(), 5U);
            ::kill(child, signal);
            const int status = wait_for(child);
            fs::remove(marker);
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), signal);
            for (std::size_t f = 0; f < 3; ++f)
                EXPECT_EQ(read_file(result_files[f]),
                          static_cast<int>(f) + 1 < write ? complete[f] : "earlier\n")
                    << result_files[f];
            EXPECT_EQ(
                zanfo::test::file_names(),
                (std::vector<std::string>{"ZANFO.COD", "ZANFO.OUT", "ZANFO.PLT", "data.txt"}));
        }
    }
}

TEST(ReplacedWhole, TwoRunsAtOnceInOneDirectory) {
    const std::string data_a = data_of(40000, 1.5);
    const std::string data_b = data_of(40000, -2.25);
    const std::vector<std::string> a = complete_results("a.txt", data_a);
    const std::vector<std::string> b = complete_results("b.txt", data_b);
    zanfo::test::temp_dir dir;
    write_file("a.txt", data_a);
    write_file("b.txt", data_b);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const pid_t first = start_zanfo({"a.txt", "2", "2"}, {});
        const pid_t second = start_zanfo({"b.txt", "2", "2"}, {});
        EXPECT_EQ(wait_for(first), 0);
        EXPECT_EQ(wait_for(second), 0);
        for (std::size_t f = 0; f < 3; ++f) {
            const std::string now = read_file(result_files[f]);
            // Which run's file is left is a matter of timing; each is whole.
            EXPECT_TRUE(now == a[f] || now == b[f]) << result_files[f] << " is a mixture";
        }
        EXPECT_EQ(zanfo::test::file_names().size(), 5U);
    }
}

} // namespace
