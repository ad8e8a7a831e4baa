// What a user of the earlier open for writing relied on, kept by the
// replacement by rename: a result file the user may not write is refused,
// the new file keeps the earlier one's mode (and, where the process may give
// them, its owner and group), and a name that no rename can replace, as a
// mount point, is written in place with a note on standard error. Real runs
// of the binary; as root, the user's runs are made as nobody, so that both
// sides of the permission are seen on every machine. On the host build
// only: a copy of the program, and the preloaded fault shim, would meet no
// emulator.
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::file_set;
using zanfo::test::read_file;
using zanfo::test::write_file;

const std::string data = "3.1 1\n4.9 2\n7.2 3\n8.8 4\n11.1 5\n";
const std::vector<std::string> args{"data.txt", "2", "1"};

struct account {
    uid_t user;
    gid_t group;
};

// The one the runs are made as: this process, or nobody when it is root.
account runner() {
    if (::geteuid() != 0) return {::geteuid(), ::getegid()};
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? account{nobody->pw_uid, nobody->pw_gid} : account{65534, 65534};
}

// The build tree may lie where another user cannot reach it (a clone in
// /root), so runs as another user start a copy of the program in a folder
// that everyone may enter; it goes when the tests end.
class program_copy {
  public:
    program_copy() {
        std::string pattern = (fs::temp_directory_path() / "zanfo-program-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        path_ = folder_ / "zanfo";
        fs::copy_file(zanfo::test::zanfo_binary, path_);
        const auto everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(folder_, everyone);
        fs::permissions(path_, everyone);
    }
    ~program_copy() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    program_copy(const program_copy&) = delete;
    program_copy& operator=(const program_copy&) = delete;
    [[nodiscard]] std::string path() const { return path_.string(); }

  private:
    fs::path folder_;
    fs::path path_;
};

zanfo::test::program_result run_as(const account& who, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{zanfo::test::zanfo_binary};
    zanfo::test::child_setup setup;
    if (who.user != ::geteuid()) {
        static const program_copy copy;
        argv[0] = copy.path();
        setup.user = who.user;
        setup.group = who.group;
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return zanfo::test::run_program(argv, env, 60, setup);
}

// The current directory, with the data in it, made writable for the runner.
void prepare() {
    write_file("data.txt", data);
    fs::permissions(".", fs::perms::all);
}

void place(const char* name, const std::string& text, mode_t mode, const account& owner) {
    write_file(name, text);
    ASSERT_EQ(::chown(name, owner.user, owner.group), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(name, mode), 0);
}

struct stat status_of(const char* name) {
    struct stat info {};
    EXPECT_EQ(::lstat(name, &info), 0) << name;
    return info;
}

// The result files of an unhindered run, by name.
file_set clean_results() {
    zanfo::test::temp_dir dir;
    write_file("data.txt", data);
    EXPECT_EQ(zanfo::test::run_in_process(args).status, 0);
    file_set files;
    for (const char* f : zanfo::test::result_files) files[f] = read_file(f);
    return files;
}

TEST(ReplacedAccess, AFileTheUserMayNotWriteIsRefused) {
    const account who = runner();
    for (const char* name : zanfo::test::result_files) {
        SCOPED_TRACE(name);
        zanfo::test::temp_dir dir;
        prepare();
        place(name, "earlier\n", 0444, who);
        const auto run = run_as(who);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(
            run.out.ends_with(zanfo::test::failure(std::string("can't create file ") + name)))
            << run.out;
        EXPECT_EQ(run.err, std::string("zanfo: ") + name + ": " + std::strerror(EACCES) + "\n");
        EXPECT_EQ(read_file(name), "earlier\n");
        EXPECT_EQ(status_of(name).st_mode & 0777, 0444U);
        // The files before it are complete, none is left half-made.
        for (const std::string& left : zanfo::test::file_names())
            EXPECT_FALSE(left.ends_with(".tmp")) << left;
    }
}

// As an open for writing by root would, a run as root replaces a file that
// its mode protects, and the file stays protected.
TEST(ReplacedAccess, RootReplacesAWriteProtectedFile) {
    if (::geteuid() != 0) return; // the refusal above is the whole story for a user
    const file_set complete = clean_results();
    zanfo::test::temp_dir dir;
    write_file("data.txt", data);
    place("ZANFO.OUT", "earlier\n", 0444, {0, 0});
    const auto run = run_as({0, 0});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(read_file("ZANFO.OUT"), complete.at("ZANFO.OUT"));
    EXPECT_EQ(status_of("ZANFO.OUT").st_mode & 0777, 0444U);
}

TEST(ReplacedAccess, TheNewFileKeepsTheEarliersModeAndOwner) {
    const file_set complete = clean_results();
    const account who = runner();
    struct mode_case {
        mode_t earlier;
        account owner;
        account run_by;
        mode_t expected;
    };
    std::vector<mode_case> cases{
        {0600, who, who, 0600}, // private stays private, whatever the umask
        {0640, who, who, 0640},
        {0666, who, who, 0666}, // wider than the umask gives a new file
        {0604, who, who, 0604},
    };
    if (::geteuid() == 0) {
        // Root gives the new file the earlier one's owner and group; a user
        // can give neither to root, so root's group gets what others had.
        cases.push_back({0640, who, {0, 0}, 0640});
        cases.push_back({0676, {0, 0}, who, 0666});
        cases.push_back({0666, {0, 0}, who, 0666});
    }
    for (const mode_case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.earlier) + " of " + std::to_string(c.owner.user) +
                     ", run by " + std::to_string(c.run_by.user));
        zanfo::test::temp_dir dir;
        prepare();
        place("ZANFO.OUT", "earlier\n", c.earlier, c.owner);
        const auto run = run_as(c.run_by);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(read_file("ZANFO.OUT"), complete.at("ZANFO.OUT"));
        const struct stat now = status_of("ZANFO.OUT");
        EXPECT_EQ(now.st_mode & 0777, c.expected);
        const bool keeps_owner = c.run_by.user == 0 || c.run_by.user == c.owner.user;
        EXPECT_EQ(now.st_uid, keeps_owner ? c.owner.user : c.run_by.user);
        if (keeps_owner) {
            EXPECT_EQ(now.st_gid, c.owner.group);
        }
    }
}

// A result file that is a mount point (a container maps one output file
// into place so) cannot be swapped with its new file nor renamed over: both
// fail with EBUSY, or EXDEV for another file system's file. It is then
// written in place, so that the
// name keeps its file, and standard error says so; everything else is as in
// a run without it.
TEST(ReplacedAccess, ANameNoRenameCanReplaceIsWrittenInPlace) {
    const file_set complete = clean_results();
    const std::vector<std::string> shim{std::string("LD_PRELOAD=") + ZANFO_FAULT_SHIM,
                                        "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    const account me{::geteuid(), ::getegid()};
    std::string clean_out;
    {
        zanfo::test::temp_dir dir;
        write_file("data.txt", data);
        const auto run = run_as(me, shim);
        ASSERT_EQ(run.status, 0);
        ASSERT_EQ(run.err, "");
        clean_out = run.out;
    }
    const struct {
        const char* kind;
        int error;
    } kinds[] = {{"ebusy", EBUSY}, {"exdev", EXDEV}};
    for (const auto& kind : kinds) {
        // The one file that stands before the run is the one swapped.
        for (int n = 1; n <= 3; ++n) {
            const char* name = zanfo::test::result_files[n - 1];
            SCOPED_TRACE(std::string(kind.kind) + " on " + name);
            zanfo::test::temp_dir dir;
            write_file("data.txt", data);
            place(name, "earlier, and longer than the file that takes its place\n", 0640, me);
            const ino_t inode = status_of(name).st_ino;
            std::vector<std::string> env = shim;
            env.push_back("ZANFO_FAULT_CALL=renameat2");
            env.push_back("ZANFO_FAULT_N=1");
            env.push_back(std::string("ZANFO_FAULT_KIND=") + kind.kind);
            const auto run = run_as(me, env);
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_EQ(run.out, clean_out);
            EXPECT_EQ(run.err, std::string("zanfo: ") + name +
                                   " was written in place, as no new file can take its name (" +
                                   std::strerror(kind.error) + ")\n");
            for (const char* f : zanfo::test::result_files)
                EXPECT_EQ(read_file(f), complete.at(f)) << f;
            const struct stat now = status_of(name);
            EXPECT_EQ(now.st_ino, inode) << "the name no longer leads to its file";
            EXPECT_EQ(now.st_mode & 0777, 0640U);
            EXPECT_EQ(
                zanfo::test::file_names(),
                (std::vector<std::string>{"ZANFO.COD", "ZANFO.OUT", "ZANFO.PLT", "data.txt"}));
        }
    }
}

} // namespace
