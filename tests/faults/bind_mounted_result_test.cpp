// A result file that is a bind mount, as a container maps one output file
// into place: no swap or rename can replace it, so it is copied over in
// place. The copy keeps the earlier file when the new text does not fit
// (a small full file system), never waits on a FIFO mapped there, and a
// fit from the library reports it as a finding. Mounts need root and a
// mount namespace of their own (unshare -m): where the configure could make
// none, these tests are left out of the suite (the fault shim's tests of the
// copy in place stand for them), and a run that still has none says it is
// skipped.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/fit_session.hpp"
#include "support/run_program.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::read_file;
using zanfo::test::write_file;

std::string data_of(int lines) {
    std::string data;
    for (int i = 0; i < lines; ++i)
        data += std::to_string(0.5 * i + (i % 7) * 0.125) + " " + std::to_string(i) + "\n";
    return data;
}

// Why mounts cannot be tried here, or "".
std::string why_no_mounts() {
    if (::geteuid() != 0) return "bind mounts need root";
    const auto run = zanfo::test::run_program({"/bin/sh", "-c", "exec unshare -m true"}, {}, 10);
    if (run.status != 0) return "no mount namespace here (unshare -m): " + run.err;
    return "";
}

struct mounted_case {
    const char* what;
    const char* earlier; // the commands that make space/f, the file mapped onto ZANFO.OUT
    const char* size;    // of the tmpfs it lies on
    int status;
    bool in_place;     // ZANFO.OUT then holds the complete new file
    const char* error; // standard error's reason, when it fails
};
const mounted_case mounted_cases[] = {
    // The new text does not fit beside the earlier: the earlier stays whole.
    {"a full file system",
     "printf 'earlier\\n' > space/f; dd if=/dev/zero of=space/fill bs=4k "
     "2>/dev/null || true",
     "256k", 1, false, "zanfo: ZANFO.OUT: No space left on device\n"},
    {"room enough", "printf 'earlier\\n' > space/f", "8m", 0, true, ""},
    {"a FIFO", "mkfifo space/f", "1m", 1, false,
     "zanfo: ZANFO.OUT: not a regular file, so the result can't be written to it whole\n"},
};

TEST(BindMountedResult, IsCopiedInPlaceOnlyWhenItCanBeWhole) {
    if (const std::string why = why_no_mounts(); !why.empty()) GTEST_SKIP() << why;
    const std::string data = data_of(40000);
    std::string complete;
    std::string clean_out;
    {
        zanfo::test::temp_dir dir;
        write_file("data.txt", data);
        const auto run = zanfo::test::run_binary({"data.txt", "2", "2"});
        ASSERT_EQ(run.status, 0);
        complete = read_file("ZANFO.OUT");
        clean_out = run.console;
    }
    for (const mounted_case& c : mounted_cases) {
        SCOPED_TRACE(c.what);
        zanfo::test::temp_dir dir;
        write_file("data.txt", data);
        const std::string script = std::string("set -e; mkdir space; mount -t tmpfs -o size=") +
                                   c.size + " tmpfs space; " + c.earlier +
                                   "; : > ZANFO.OUT; mount --bind space/f ZANFO.OUT; set +e; "
                                   "\"$0\" data.txt 2 2 > out 2> err; echo $? > status; "
                                   "if [ -f ZANFO.OUT ]; then cat ZANFO.OUT > seen; fi";
        const auto run =
            zanfo::test::run_program({"/usr/bin/unshare", "-m", "--propagation", "private",
                                      "/bin/sh", "-c", script, zanfo::test::zanfo_binary},
                                     {}, 30);
        ASSERT_FALSE(run.timed_out) << "the run waited";
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(std::stoi(read_file("status")), c.status);
        const std::string err = read_file("err");
        if (c.in_place) {
            EXPECT_EQ(read_file("out"), clean_out);
            EXPECT_TRUE(err.starts_with("zanfo: ZANFO.OUT was written in place, as no new file "
                                        "can take its name ("))
                << err;
            EXPECT_TRUE(read_file("seen") == complete);
        } else {
            EXPECT_TRUE(
                read_file("out").ends_with(zanfo::test::failure("can't write file ZANFO.OUT")));
            EXPECT_EQ(err, c.error);
            if (fs::exists("seen")) {
                EXPECT_EQ(read_file("seen"), "earlier\n");
            }
        }
        // Nothing of the run is left beside the files the test made.
        for (const std::string& name : zanfo::test::file_names())
            EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
}

// The library's fit reports the copy in place as a finding on the files,
// which the Python module then shows as a warning.
TEST(BindMountedResult, AFitFromTheLibraryFindsItWasWrittenInPlace) {
    if (const std::string why = why_no_mounts(); !why.empty()) GTEST_SKIP() << why;
    zanfo::test::temp_dir dir;
    write_file("data.txt", data_of(50));
    fs::create_directory("out");
    write_file("out/ZANFO.OUT", "");
    write_file("mapped", "earlier\n");
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("mapped", "out/ZANFO.OUT", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(2);
        zanfo::fit_session session;
        if (session.open_file("data.txt") || session.fit(2, 1) || session.write_comparison("out"))
            ::_exit(3);
        std::ofstream found("found");
        for (const zanfo::finding& f : session.findings())
            found << zanfo::finding_kind_name(f.kind) << ": " << f.text << "\n";
        found.close();
        ::_exit(found ? 0 : 4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file("found"), "files: out/ZANFO.OUT was written in place, as no new "
                                  "file can take its name (Device or resource busy)\n");
    EXPECT_EQ(read_file("mapped").substr(0, 11), "Ydata,Yfit\n");
}

} // namespace
