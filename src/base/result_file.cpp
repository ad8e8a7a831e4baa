#include "base/result_file.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_calls.hpp"
#include "base/finish.hpp"

namespace zanfo {
namespace {

constexpr std::size_t buffer_size = std::size_t{1} << 18;
// Room for a result file in a folder of any path the system takes.
constexpr std::size_t temporary_name_size = 4096 + 64;
constexpr unsigned name_attempts = 100;

// The temporary names a signal must remove before the process ends. A
// handler reaches nothing but globals, so this table is mutable at namespace
// scope; it holds names, no run state.
struct temporary_name {
    volatile std::sig_atomic_t in_use = 0;
    char text[temporary_name_size] = {};
};
std::array<temporary_name, 4> temporaries;

// The run's standard error, for a note on how a file was written. A writer
// deep in a pass has no stream of its own to say it on, so run() lends its
// own for the length of the run (result_notes); it holds a stream, no state.
std::ostream* note_stream = nullptr;

constexpr std::array<int, 4> cleanup_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only async-signal-safe calls. SA_RESETHAND has put back the default
// action, so the signal raised again ends the process as it would have
// without this handler, once the handler returns.
void remove_temporaries(int signal) {
    remove_temporary_files();
    ::raise(signal);
}

bool has_default_action(int signal) {
    struct sigaction old {};
    return ::sigaction(signal, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
           old.sa_handler == SIG_DFL;
}

// Once per process, and only for a signal that still has its default
// action: one that is ignored (a run started with nohup) stays ignored,
// and a program that embeds the run keeps its own handlers.
void install_cleanup() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = remove_temporaries;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (const int s : cleanup_signals) sigaddset(&action.sa_mask, s);
    for (const int s : cleanup_signals)
        if (has_default_action(s)) ::sigaction(s, &action, nullptr);
    // A file-size limit (ulimit -f) would end the process by SIGXFSZ in the
    // middle of a write, the temporary file left and nothing said; ignored,
    // the write fails with EFBIG and the run ends as on a full disk.
    if (has_default_action(SIGXFSZ)) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, nullptr);
    }
}

// Holds the cleanup signals off while a temporary file and its entry in the
// table come or go together, so that a signal never finds one without the
// other.
class signals_held {
  public:
    signals_held() {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : cleanup_signals) sigaddset(&set, s);
        ::sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~signals_held() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

  private:
    sigset_t previous_;
};

} // namespace

void remove_temporary_files() {
    for (const temporary_name& t : temporaries)
        if (t.in_use) ::unlink(t.text);
}

result_file::~result_file() {
    if (fd_ >= 0) (void)close_file(fd_);
    if (slot_ >= 0) {
        temporary_name& t = temporaries[static_cast<std::size_t>(slot_)];
        ::unlink(t.text);
        t.in_use = 0;
    }
}

void result_file::create(const char* name, std::span<const file_identity> data_files) {
    name_ = name;
    for (const file_identity& data_file : data_files)
        if (is_same_file(data_file, name))
            finish("can't create file " + name_ + " over the data file");
    // A rename cannot put a file where a directory is; found here, that is
    // a failure to create the file, before anything is written.
    struct stat info {};
    if (::stat(name, &info) == 0 && S_ISDIR(info.st_mode))
        finish("can't create file " + name_, name_, EISDIR);
    // The rename needs no permission on the file it replaces, so a file the
    // user may not write (mode 444, another's) is refused here, exactly when
    // an open for writing would refuse it: root still may. A symbolic link
    // is replaced, not written through, so only a file itself counts.
    struct stat earlier {};
    const bool replaces = ::lstat(name, &earlier) == 0 && S_ISREG(earlier.st_mode);
    if (replaces && ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0)
        finish("can't create file " + name_, name_, errno);
    buffer_.assign(buffer_size, '\0');
    used_ = 0;
    install_cleanup();

    const signals_held held;
    std::size_t slot = 0;
    while (slot < temporaries.size() && temporaries[slot].in_use) ++slot;
    if (slot == temporaries.size()) finish("can't create file " + name_, name_, EMFILE);
    char* const temporary = temporaries[slot].text;
    // The process id keeps the names of two runs in one directory apart;
    // O_EXCL makes sure, and a name left by a killed run is passed over.
    const long pid = static_cast<long>(::getpid());
    for (unsigned attempt = 0;; ++attempt) {
        const int length =
            std::snprintf(temporary, temporary_name_size, "%s.%ld-%u.tmp", name, pid, attempt);
        if (length < 0 || static_cast<std::size_t>(length) >= temporary_name_size)
            finish("can't create file " + name_, name_, ENAMETOOLONG);
        fd_ = open_file(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) break;
        const int error = errno;
        if (error != EEXIST || attempt + 1 == name_attempts)
            finish("can't create file " + name_, name_, error);
    }
    temporaries[slot].in_use = 1;
    slot_ = static_cast<int>(slot);
    if (replaces) keep_access_of(earlier);
}

// The new file takes the earlier one's place as that one was: its mode, and
// its owner and group where this process may give them (root may; a user
// may give a group he is in). A group that cannot be kept gets what others
// had, so that no one reads the new file who could not read the earlier.
void result_file::keep_access_of(const struct stat& earlier) {
    struct stat now {};
    if (::fstat(fd_, &now) != 0) finish("can't create file " + name_, name_, errno);
    mode_t mode = earlier.st_mode & 0777;
    if ((now.st_uid != earlier.st_uid || now.st_gid != earlier.st_gid) &&
        ::fchown(fd_, earlier.st_uid, earlier.st_gid) != 0 &&
        ::fchown(fd_, static_cast<uid_t>(-1), earlier.st_gid) != 0 && now.st_gid != earlier.st_gid)
        mode = (mode & ~mode_t{070}) | ((mode & 07) << 3);
    if ((now.st_mode & 0777) != mode && ::fchmod(fd_, mode) != 0)
        finish("can't create file " + name_, name_, errno);
}

void result_file::make_room(std::size_t n) {
    if (!write_all(fd_, buffer_.data(), used_)) fail(errno);
    used_ = 0;
    if (buffer_.size() < n) buffer_.resize(n);
}

void result_file::write_through(std::string_view text) {
    make_room(0);
    if (!write_all(fd_, text.data(), text.size())) fail(errno);
}

void result_file::close() {
    if (!write_all(fd_, buffer_.data(), used_)) fail(errno);
    used_ = 0;
    const int fd = fd_;
    fd_ = -1;
    if (!close_file(fd)) fail(errno);
    temporary_name& t = temporaries[static_cast<std::size_t>(slot_)];
    int error = 0;
    {
        const signals_held held;
        if (rename_file(t.text, name_.c_str())) {
            t.in_use = 0;
            slot_ = -1;
            return;
        }
        error = errno;
    }
    // A mount point cannot be renamed over (EBUSY), nor a name whose file
    // lies on another file system (EXDEV).
    if (error != EBUSY && error != EXDEV) fail(error);
    write_in_place(t.text, error);
    {
        const signals_held held;
        ::unlink(t.text);
        t.in_use = 0;
        slot_ = -1;
    }
}

namespace {

// A descriptor closed on unwinding, for one read to the end.
struct reading_descriptor {
    int fd;
    ~reading_descriptor() {
        if (fd >= 0) (void)close_file(fd);
    }
};

} // namespace

// The complete temporary file copied over the earlier file, as an open for
// writing would have written it: the name keeps its file (and its mode), but
// the file is no longer whole should the copy fail. Signals are not held
// meanwhile: they still remove the temporary file.
void result_file::write_in_place(const char* temporary, int rename_error) {
    const reading_descriptor from{open_file(temporary, O_RDONLY | O_CLOEXEC)};
    if (from.fd < 0) fail(errno);
    fd_ = open_file(name_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) fail(errno);
    for (;;) {
        const ssize_t got = read_some(from.fd, buffer_.data(), buffer_.size());
        if (got < 0) fail(errno);
        if (got == 0) break;
        if (!write_all(fd_, buffer_.data(), static_cast<std::size_t>(got))) fail(errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (!close_file(fd)) fail(errno);
    if (note_stream != nullptr)
        *note_stream << "zanfo: " << name_
                     << " was written in place, as no new file can take its name ("
                     << std::strerror(rename_error) << ")\n"
                     << std::flush;
}

void result_file::fail(int error) const { finish("can't write file " + name_, name_, error); }

result_notes::result_notes(std::ostream& errors) : previous_(note_stream) { note_stream = &errors; }

result_notes::~result_notes() { note_stream = previous_; }

} // namespace zanfo
