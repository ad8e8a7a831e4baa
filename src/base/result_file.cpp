#include "base/result_file.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/file_calls.hpp"
#include "base/finish.hpp"

namespace zanfo {
namespace {

constexpr std::size_t buffer_size = std::size_t{1} << 18;
// Room for a result file in a folder of any path the system takes.
constexpr std::size_t temporary_name_size = 4096 + 64;
constexpr unsigned name_attempts = 100;

// The temporary names a signal must remove before the process ends. A
// handler reaches nothing but globals and may take no lock, so this is a
// fixed table at namespace scope whose entries are claimed by an atomic
// exchange; it holds names, no run state. An entry's owner says whose it is:
//   0     free
//   pid   a temporary file of process pid stands under the name
//   -pid  a thread of process pid, with the cleanup signals held, is making
//         the file, or putting it in place, or copying it: the name and the
//         file may disagree until it is done
// A handler in another thread waits out an entry of its own process that is
// being changed, so that it never finds a file without its name, nor removes
// the earlier file after a swap; the thread changing it cannot be the one
// the handler runs in, as it holds the signals meanwhile.
struct temporary_name {
    std::atomic<pid_t> owner{0};
    char text[temporary_name_size] = {};
};
static_assert(std::atomic<pid_t>::is_always_lock_free);
constexpr std::size_t temporary_slots = 64;
std::array<temporary_name, temporary_slots> temporaries;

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

// A child forked while a thread of its parent was writing a result file
// has none of the parent's: only the forking thread lives on in it.
void forget_parent_temporaries() {
    for (temporary_name& t : temporaries) t.owner.store(0, std::memory_order_relaxed);
}

// Once per process, and only for a signal that still has its default
// action: one that is ignored (a run started with nohup) stays ignored,
// and a program that embeds the run keeps its own handlers.
void install_cleanup_once() {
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
    ::pthread_atfork(nullptr, nullptr, forget_parent_temporaries);
}

std::once_flag cleanup_installed;

void install_cleanup() { std::call_once(cleanup_installed, install_cleanup_once); }

// Holds the cleanup signals off in this thread while a temporary file and
// its entry in the table come or go together, so that a signal never finds
// one without the other; a signal that came meanwhile is delivered after.
class signals_held {
  public:
    signals_held() {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : cleanup_signals) sigaddset(&set, s);
        ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~signals_held() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

  private:
    sigset_t previous_;
};

// An entry claimed for a file about to be made, or none.
temporary_name* claim_slot(pid_t self) {
    for (temporary_name& t : temporaries) {
        pid_t free = 0;
        if (t.owner.compare_exchange_strong(free, -self, std::memory_order_acquire)) return &t;
    }
    return nullptr;
}

int exchange_names(const char* from, const char* to) {
#if defined(__EMSCRIPTEN__)
    // The page's file system has no swap; a rename replaces the file there.
    (void)from;
    (void)to;
    return ENOSYS;
#else
    for (;;) {
        if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) return 0;
        if (errno != EINTR) return errno;
    }
#endif
}

int remove_name(const char* name) {
    for (;;) {
        if (::unlink(name) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

bool is_regular_file(const char* name) {
    struct stat info {};
    return ::lstat(name, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

std::string in_place_note(std::string_view name, int rename_error) {
    return std::string(name) + " was written in place, as no new file can take its name (" +
           std::strerror(rename_error) + ")";
}

void remove_temporary_files() {
    const pid_t self = ::getpid();
    for (temporary_name& t : temporaries) {
        pid_t owner = t.owner.load(std::memory_order_acquire);
        while (owner == -self) owner = t.owner.load(std::memory_order_acquire);
        if (owner == self) ::unlink(t.text);
    }
}

int replace_file(const char* temporary, const char* name) {
    const signals_held held;
    if (is_regular_file(name)) {
        const int swapped = exchange_names(temporary, name);
        // A mount point cannot be swapped either; a rename would fail alike.
        if (swapped == EBUSY || swapped == EXDEV) return swapped;
        if (swapped == 0) {
            if (remove_name(temporary) == 0) return 0;
            // The earlier file cannot go: swapped back, the rename below
            // replaces it, so that no file is left under the temporary name.
            if (const int back = exchange_names(temporary, name); back != 0) return back;
        }
        // Otherwise the file system has no swap (EINVAL), the kernel has
        // none (ENOSYS), or the file went meanwhile (ENOENT): the rename.
    }
    return rename_file(temporary, name) ? 0 : errno;
}

result_file::~result_file() {
    if (fd_ >= 0) (void)close_file(fd_);
    // A forked child unwinding its parent's writer leaves the parent's file.
    if (slot_ < 0 || owner_ != ::getpid()) return;
    temporary_name& t = temporaries[static_cast<std::size_t>(slot_)];
    const signals_held held;
    ::unlink(t.text);
    t.owner.store(0, std::memory_order_release);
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
    replaces_ = ::lstat(name, &earlier) == 0 && S_ISREG(earlier.st_mode);
    if (replaces_ && ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0)
        finish("can't create file " + name_, name_, errno);
    const char* const sync = std::getenv("ZANFO_SYNC");
    sync_ = sync != nullptr && std::string_view(sync) == "1";
    buffer_.assign(buffer_size, '\0');
    used_ = 0;
    install_cleanup();

    const pid_t self = ::getpid();
    int error = 0;
    {
        const signals_held held;
        temporary_name* const t = claim_slot(self);
        if (t == nullptr) finish("can't create file " + name_, name_, EMFILE);
        // The process id keeps the names of two runs in one directory apart;
        // O_EXCL makes sure, and a name left by a killed run, or taken by
        // another thread's file of the same name, is passed over.
        for (unsigned attempt = 0;; ++attempt) {
            const int length = std::snprintf(t->text, temporary_name_size, "%s.%ld-%u.tmp", name,
                                             static_cast<long>(self), attempt);
            if (length < 0 || static_cast<std::size_t>(length) >= temporary_name_size) {
                error = ENAMETOOLONG;
                break;
            }
            fd_ = open_file(t->text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) break;
            error = errno;
            if (error != EEXIST || attempt + 1 == name_attempts) break;
            error = 0;
        }
        t->owner.store(fd_ >= 0 ? self : 0, std::memory_order_release);
        if (fd_ >= 0) {
            slot_ = static_cast<int>(t - temporaries.data());
            owner_ = self;
        }
    }
    if (fd_ < 0) finish("can't create file " + name_, name_, error);
    if (replaces_) keep_access_of(earlier);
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

file_written result_file::close() {
    if (!write_all(fd_, buffer_.data(), used_)) fail(errno);
    used_ = 0;
    if (sync_ && ::fsync(fd_) != 0) fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (!close_file(fd)) fail(errno);
    temporary_name& t = temporaries[static_cast<std::size_t>(slot_)];
    int error = 0;
    {
        const signals_held held;
        t.owner.store(-owner_, std::memory_order_release);
        error = replace_file(t.text, name_.c_str());
        t.owner.store(error == 0 ? 0 : owner_, std::memory_order_release);
    }
    if (error == 0) {
        slot_ = -1;
        return {};
    }
    if (error != EBUSY && error != EXDEV) fail(error);
    return write_in_place(error);
}

namespace {

// A descriptor closed on unwinding.
struct owned_descriptor {
    int fd;
    ~owned_descriptor() {
        if (fd >= 0) (void)close_file(fd);
    }
};

// What a file copied over in part now holds: copied bytes (more than 0) of
// the new file's size, and the earlier file's size before.
std::string partly_copied(const std::string& name, std::int64_t copied, std::int64_t size,
                          std::int64_t earlier) {
    std::string text = name + " now holds the first " + std::to_string(copied) + " of the " +
                       std::to_string(size) + " bytes of the new file";
    if (earlier > copied) text += ", then the rest of the earlier file";
    return text + "; run again to make it whole";
}

} // namespace

// The complete temporary file copied over the earlier file, as an open for
// writing would have written it, so that the name keeps its file (and its
// mode). The earlier file is touched only once the room for the new text
// is held, and the copy runs with the signals held, so that only a failing
// disk can leave a mixture, which the failure then describes.
file_written result_file::write_in_place(int rename_error) {
    const std::string not_regular =
        name_ + ": not a regular file, so the result can't be written to it whole";
    struct stat mapped {};
    if (::stat(name_.c_str(), &mapped) == 0 && !S_ISREG(mapped.st_mode))
        finish("can't write file " + name_, not_regular);
    temporary_name& t = temporaries[static_cast<std::size_t>(slot_)];
    const owned_descriptor from{open_file(t.text, O_RDONLY | O_CLOEXEC)};
    if (from.fd < 0) fail(errno);
    struct stat source {};
    if (::fstat(from.fd, &source) != 0) fail(errno);
    // Not blocking: a FIFO mapped in place of the file since the look
    // above would wait for a reader that may never come.
    owned_descriptor to{open_file(name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (to.fd < 0) fail(errno);
    struct stat target {};
    if (::fstat(to.fd, &target) != 0) fail(errno);
    if (!S_ISREG(target.st_mode)) finish("can't write file " + name_, not_regular);
    const std::int64_t size = source.st_size;
    const std::int64_t earlier = target.st_size;
    // The room held without a change in size, so that a full disk fails
    // here, the earlier file whole. posix_fallocate is no use: where the
    // file system cannot hold room it writes zeros over the earlier file.
    if (size > earlier && ::fallocate(to.fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
        fail(errno);

    std::int64_t copied = 0;
    int error = 0;
    {
        const signals_held held;
        t.owner.store(-owner_, std::memory_order_release);
        while (copied < size && error == 0) {
            const ssize_t got = read_at(from.fd, buffer_.data(), buffer_.size(),
                                        static_cast<std::uint64_t>(copied));
            if (got <= 0) {
                error = got < 0 ? errno : EIO;
                break;
            }
            std::size_t put = 0;
            while (put < static_cast<std::size_t>(got)) {
                const ssize_t n = ::pwrite(to.fd, buffer_.data() + put,
                                           static_cast<std::size_t>(got) - put, copied);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    error = n < 0 ? errno : EIO;
                    break;
                }
                put += static_cast<std::size_t>(n);
                copied += n;
            }
        }
        if (error == 0 && earlier > size && ::ftruncate(to.fd, size) != 0) error = errno;
        if (error == 0 && sync_ && ::fsync(to.fd) != 0) error = errno;
        if (error == 0 && !close_file(std::exchange(to.fd, -1))) error = errno;
        if (error == 0) {
            ::unlink(t.text);
            t.owner.store(0, std::memory_order_release);
            slot_ = -1;
        } else {
            t.owner.store(owner_, std::memory_order_release);
        }
    }
    if (error != 0 && copied == 0) fail(error); // the earlier file untouched
    if (error != 0) {
        finish("can't write file " + name_, name_ + ": " + std::strerror(error) + "\n" +
                                                partly_copied(name_, copied, size, earlier));
    }
    return {true, rename_error};
}

void result_file::fail(int error) const { finish("can't write file " + name_, name_, error); }

} // namespace zanfo
