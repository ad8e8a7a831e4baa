#include "base/result_file.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_calls.hpp"
#include "base/finish.hpp"

namespace zanfo {
namespace {

constexpr std::size_t buffer_size = std::size_t{1} << 18;
constexpr std::size_t temporary_name_size = 64;
constexpr unsigned name_attempts = 100;

// The temporary names a signal must remove before the process ends. A
// handler reaches nothing but globals, so this table is the one mutable
// thing at namespace scope; it holds names, no run state.
struct temporary_name {
    volatile std::sig_atomic_t in_use = 0;
    char text[temporary_name_size] = {};
};
std::array<temporary_name, 4> temporaries;

constexpr std::array<int, 3> cleanup_signals{SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls. SA_RESETHAND has put back the default
// action, so the signal raised again ends the process as it would have
// without this handler, once the handler returns.
void remove_temporaries(int signal) {
    for (const temporary_name& t : temporaries)
        if (t.in_use) ::unlink(t.text);
    ::raise(signal);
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
    for (const int s : cleanup_signals) {
        struct sigaction old {};
        if (::sigaction(s, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL)
            ::sigaction(s, &action, nullptr);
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

result_file::~result_file() {
    if (fd_ >= 0) (void)close_file(fd_);
    if (slot_ >= 0) {
        temporary_name& t = temporaries[static_cast<std::size_t>(slot_)];
        ::unlink(t.text);
        t.in_use = 0;
    }
}

void result_file::create(const char* name, const std::optional<file_identity>& data_file) {
    name_ = name;
    if (is_same_file(data_file, name)) finish("can't create file " + name_ + " over the data file");
    // A rename cannot put a file where a directory is; found here, that is
    // a failure to create the file, before anything is written.
    struct stat info {};
    if (::stat(name, &info) == 0 && S_ISDIR(info.st_mode))
        finish("can't create file " + name_, name_, EISDIR);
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
    const signals_held held;
    if (!rename_file(t.text, name_.c_str())) fail(errno);
    t.in_use = 0;
    slot_ = -1;
}

void result_file::fail(int error) const { finish("can't write file " + name_, name_, error); }

} // namespace zanfo
