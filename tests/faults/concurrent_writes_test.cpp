// Result files written at once from several threads, each fit its own
// session, data file and folder: every file is its own fit's, whole, and no
// temporary file is left. A process forked meanwhile starts with none of
// its parent's temporary files and removes only its own on a signal.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/finish.hpp"
#include "base/result_file.hpp"
#include "driver/fit_session.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::read_file;
using zanfo::test::write_file;

const char* const result_names[] = {"ZANFO.OUT", "ZANFO.COD", "ZANFO.PLT"};

std::string data_of(int lines, double slope) {
    std::string data;
    for (int i = 0; i < lines; ++i)
        data += std::to_string(slope * i + (i % 3) * 0.25) + " " + std::to_string(i) + "\n";
    return data;
}

// Fits path and writes its three files into folder, times times; false at
// the first failure.
bool fit_and_write(const std::string& path, const std::string& folder, int times) {
    zanfo::fit_session session;
    if (session.open_file(path.c_str()) || session.fit(2, 1)) return false;
    for (int i = 0; i < times; ++i)
        if (session.write_comparison(folder) || session.write_code(folder) ||
            session.write_plot(folder))
            return false;
    return true;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ConcurrentWrites, SessionsOnSeveralThreadsEachKeepTheirOwnFiles) {
    constexpr std::size_t threads = 4;
    constexpr int writes = 1000;
    const zanfo::test::temp_dir dir;
    std::vector<std::string> folders;
    std::vector<std::vector<std::string>> expected(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        const fs::path folder = dir.path() / ("fit" + std::to_string(t));
        fs::create_directory(folder);
        write_file((folder / "data.txt").string(),
                   data_of(30 + static_cast<int>(t), 1.5 + static_cast<double>(t)));
        folders.push_back(folder.string());
        ASSERT_TRUE(fit_and_write((folder / "data.txt").string(), folders.back(), 1));
        for (const char* name : result_names)
            expected[t].push_back(read_file((folder / name).string()));
    }
    std::atomic<int> failures = 0;
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            if (!fit_and_write(folders[t] + "/data.txt", folders[t], writes)) ++failures;
        });
    for (std::thread& thread : pool) thread.join();
    EXPECT_EQ(failures, 0);
    for (std::size_t t = 0; t < threads; ++t) {
        SCOPED_TRACE(folders[t]);
        for (std::size_t f = 0; f < 3; ++f)
            EXPECT_EQ(read_file(folders[t] + "/" + result_names[f]), expected[t][f])
                << result_names[f];
        EXPECT_EQ(names_in(folders[t]),
                  (std::vector<std::string>{"ZANFO.COD", "ZANFO.OUT", "ZANFO.PLT", "data.txt"}));
    }
}

// ThreadSanitizer's run-time takes no signal in a child forked from a
// process with threads: there the child puts its file in place instead.
#if defined(__SANITIZE_THREAD__)
constexpr bool child_takes_signals = false;
#else
constexpr bool child_takes_signals = true;
#endif

// Waits up to ten seconds for child; its status, or -1 when it did not end.
int wait_bounded(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(child, &status, WNOHANG) == child) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
}

TEST(ConcurrentWrites, AForkedChildRemovesOnlyItsOwnTemporaryFiles) {
    struct sigaction action {};
    if (::sigaction(SIGTERM, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
        GTEST_SKIP() << "SIGTERM is ignored, so no handler removes the files";
    const zanfo::test::temp_dir dir;
    const std::string kept = (dir.path() / "KEPT.OUT").string();
    // A file of the parent's, being written while the children come and go.
    zanfo::result_file parent;
    parent.create(kept.c_str(), {});
    parent.write("the parent's\n");
    // And a thread of the parent's, making and putting files in place as
    // the forks happen, so that some fork finds an entry being changed.
    std::atomic<bool> stop = false;
    std::thread busy([&] {
        const std::string name = (dir.path() / "BUSY.OUT").string();
        while (!stop) {
            zanfo::result_file out;
            try {
                out.create(name.c_str(), {});
                out.write("busy\n");
                (void)out.close();
            } catch (const zanfo::run_end&) {
                return;
            }
        }
    });
    struct joined {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~joined() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } busy_ends{stop, busy};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const std::string own = (dir.path() / ("CHILD" + std::to_string(round))).string();
        const pid_t child = ::fork();
        if (child == 0) {
            zanfo::result_file out;
            try {
                out.create(own.c_str(), {});
            } catch (const zanfo::run_end&) {
                ::_exit(3);
            }
            out.write("the child's\n");
            if (!child_takes_signals) {
                try {
                    (void)out.close();
                } catch (const zanfo::run_end&) {
                    ::_exit(5);
                }
                ::_exit(0);
            }
            ::raise(SIGTERM);
            // A sanitiser's run-time may take the signal at its next call.
            for (int i = 0; i < 1000; ++i) ::usleep(1000);
            ::_exit(4);
        }
        const int status = wait_bounded(child);
        ASSERT_NE(status, -1) << "the child never ended";
        if (child_takes_signals) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(read_file(own), "the child's\n");
            fs::remove(own);
        }
    }
    stop = true;
    busy.join();
    // Only the parent's temporary file of KEPT.OUT is left, and it is whole.
    std::vector<std::string> left = names_in(dir.path());
    ASSERT_EQ(left.size(), 2U) << ::testing::PrintToString(left);
    EXPECT_EQ(left[0], "BUSY.OUT");
    EXPECT_TRUE(left[1].starts_with("KEPT.OUT.")) << left[1];
    EXPECT_FALSE(parent.close().in_place);
    EXPECT_EQ(read_file(kept), "the parent's\n");
}

} // namespace
