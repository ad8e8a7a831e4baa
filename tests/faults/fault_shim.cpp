// Preloaded into the real binary by the fault tests: makes the Nth call of
// one of open, read, write, pwrite, close, rename, renameat2, unlink or
// fallocate fail the way a system can. The run is described by the
// environment:
//   ZANFO_FAULT_CALL   open, read (pread too), write, pwrite, close, rename,
//                      renameat2, unlink or fallocate
//   ZANFO_FAULT_N      which call of it, from 1
//   ZANFO_FAULT_KIND   eio, enospc, eintr, ebusy or exdev (the errors of a
//                      rename over a mount point), einval or enosys (a file
//                      system or a kernel without the call or its flag),
//                      short (read and write only), or stall: the call
//                      waits before it is made, so that a signal finds the
//                      run in the middle of it
// Each of the three may be a list, separated by commas, for as many faults
// in one run (ZANFO_FAULT_CALL=renameat2,fallocate ZANFO_FAULT_N=1,1
// ZANFO_FAULT_KIND=ebusy,enospc).
//   ZANFO_FAULT_STALLED a file made when the stalled call begins to wait
//   ZANFO_FAULT_STALL_TENTHS how long it waits, in tenths of a second; 100
//                      unless given
//   ZANFO_FAULT_REPORT a file that receives, at exit, how often each call
//                      was made and whether the fault was injected
// Without ZANFO_FAULT_CALL nothing fails, and the report gives the counts of
// a clean run. Calls on standard input, output and error are neither counted
// nor failed: the faults are meant for the data and the result files.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/types.h>
#include <unistd.h>

namespace {

enum call_kind {
    call_open,
    call_read,
    call_write,
    call_pwrite,
    call_close,
    call_rename,
    call_renameat2,
    call_unlink,
    call_fallocate,
    call_kinds
};
constexpr const char* call_names[call_kinds] = {
    "open", "read", "write", "pwrite", "close", "rename", "renameat2", "unlink", "fallocate"};

enum fault_kind {
    fault_none,
    fault_eio,
    fault_enospc,
    fault_eintr,
    fault_ebusy,
    fault_exdev,
    fault_einval,
    fault_enosys,
    fault_short,
    fault_stall
};

// Counted from several threads: the passes read pieces of the data file at
// once (pread counts as a read).
struct planned_fault {
    int target = -1;
    long target_n = 0;
    fault_kind kind = fault_none;
};
constexpr int max_faults = 4;
struct shim_state {
    std::atomic<long> counts[call_kinds] = {};
    planned_fault faults[max_faults];
    std::atomic<bool> injected = false;
    bool ready = false;
};
shim_state state;
std::once_flag set_up_once;

void set_up_state() {
    state.ready = true;
    const char* call = std::getenv("ZANFO_FAULT_CALL");
    const char* n = std::getenv("ZANFO_FAULT_N");
    const char* kind = std::getenv("ZANFO_FAULT_KIND");
    if (call == nullptr || n == nullptr || kind == nullptr) return;
    constexpr const char* kind_names[] = {"",      "eio",    "enospc", "eintr", "ebusy",
                                          "exdev", "einval", "enosys", "short", "stall"};
    for (int f = 0; f < max_faults && *call != '\0' && *n != '\0' && *kind != '\0'; ++f) {
        planned_fault& fault = state.faults[f];
        const std::size_t call_length = std::strcspn(call, ",");
        const std::size_t kind_length = std::strcspn(kind, ",");
        for (int c = 0; c < call_kinds; ++c)
            if (std::strlen(call_names[c]) == call_length &&
                std::strncmp(call, call_names[c], call_length) == 0)
                fault.target = c;
        fault.target_n = std::atol(n);
        for (std::size_t k = 1; k < std::size(kind_names); ++k)
            if (std::strlen(kind_names[k]) == kind_length &&
                std::strncmp(kind, kind_names[k], kind_length) == 0)
                fault.kind = static_cast<fault_kind>(k);
        call += call_length + (call[call_length] == ',' ? 1 : 0);
        kind += kind_length + (kind[kind_length] == ',' ? 1 : 0);
        n += std::strcspn(n, ",");
        if (*n == ',') ++n;
    }
}

void set_up() { std::call_once(set_up_once, set_up_state); }

// The fault this call is to suffer, counting it; fault_none for most.
fault_kind fault_for(call_kind call) {
    set_up();
    const long n = ++state.counts[call];
    for (const planned_fault& fault : state.faults) {
        if (call != fault.target || n != fault.target_n) continue;
        const bool counts_apply = call == call_read || call == call_write || call == call_pwrite;
        if (fault.kind == fault_short && !counts_apply) return fault_none;
        if (fault.kind != fault_none) state.injected = true;
        return fault.kind;
    }
    return fault_none;
}

int error_of(fault_kind kind) {
    switch (kind) {
    case fault_eio:
        return EIO;
    case fault_enospc:
        return ENOSPC;
    case fault_ebusy:
        return EBUSY;
    case fault_exdev:
        return EXDEV;
    case fault_einval:
        return EINVAL;
    case fault_enosys:
        return ENOSYS;
    default:
        return EINTR;
    }
}

template <class F> F next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using open_fn = int (*)(const char*, int, ...);
using read_fn = ssize_t (*)(int, void*, size_t);
using pread_fn = ssize_t (*)(int, void*, size_t, off_t);
using write_fn = ssize_t (*)(int, const void*, size_t);
using pwrite_fn = ssize_t (*)(int, const void*, size_t, off_t);
using close_fn = int (*)(int);
using rename_fn = int (*)(const char*, const char*);
using renameat2_fn = int (*)(int, const char*, int, const char*, unsigned);
using unlink_fn = int (*)(const char*);
using fallocate_fn = int (*)(int, int, off_t, off_t);

void stall();

// A call that fails whole, or stalls and then is made.
template <class Real, class... Args> auto failing(call_kind call, Real real, Args... args) {
    const fault_kind fault = fault_for(call);
    if (fault == fault_stall) stall();
    if (fault == fault_none || fault == fault_stall) return real(args...);
    errno = error_of(fault);
    return decltype(real(args...))(-1);
}

int shim_open(open_fn real, const char* path, int flags, mode_t mode) {
    const fault_kind fault = fault_for(call_open);
    if (fault == fault_stall) stall();
    if (fault != fault_none && fault != fault_stall) {
        errno = error_of(fault);
        return -1;
    }
    return real(path, flags, mode);
}

bool takes_mode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// Announces the wait, then waits; a signal's handler runs meanwhile. The
// call then goes on, should the signal not end the process.
void stall() {
    static open_fn real_open = next<open_fn>("open");
    static close_fn real_close = next<close_fn>("close");
    if (const char* marker = std::getenv("ZANFO_FAULT_STALLED")) {
        const int fd = real_open(marker, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) real_close(fd);
    }
    const char* tenths = std::getenv("ZANFO_FAULT_STALL_TENTHS");
    const int wait = tenths != nullptr ? std::atoi(tenths) : 100;
    for (int i = 0; i < wait; ++i) ::usleep(100000);
}

// A short count takes a few bytes less than asked, never none.
size_t short_count(size_t count) { return count > 8 ? 7 : count > 1 ? count - 1 : count; }

// A read or a write, with the fault it is to suffer.
template <class Real, class Buffer>
ssize_t transfer(call_kind call, Real real, int fd, Buffer buffer, size_t count) {
    if (fd <= STDERR_FILENO) return real(fd, buffer, count);
    const fault_kind fault = fault_for(call);
    if (fault == fault_stall) stall();
    if (fault == fault_short) return real(fd, buffer, short_count(count));
    if (fault == fault_none || fault == fault_stall) return real(fd, buffer, count);
    errno = error_of(fault);
    return -1;
}

// Writes the report with the real calls, uncounted.
__attribute__((destructor)) void write_report() {
    const char* report = std::getenv("ZANFO_FAULT_REPORT");
    if (report == nullptr) return;
    char text[512];
    int length = 0;
    for (int c = 0; c < call_kinds; ++c)
        length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                                "%s %ld\n", call_names[c], state.counts[c].load());
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                            "injected %d\n", state.injected.load() ? 1 : 0);
    static open_fn real_open = next<open_fn>("open");
    static write_fn real_write = next<write_fn>("write");
    static close_fn real_close = next<close_fn>("close");
    const int fd = real_open(report, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    (void)real_write(fd, text, static_cast<size_t>(length));
    real_close(fd);
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    static open_fn real = next<open_fn>("open");
    mode_t mode = 0;
    if (takes_mode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return shim_open(real, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static open_fn real = next<open_fn>("open64");
    mode_t mode = 0;
    if (takes_mode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return shim_open(real, path, flags, mode);
}

ssize_t read(int fd, void* into, size_t count) {
    static read_fn real = next<read_fn>("read");
    return transfer(call_read, real, fd, into, count);
}

ssize_t pread(int fd, void* into, size_t count, off_t offset) {
    static pread_fn real = next<pread_fn>("pread");
    const auto at_offset = [offset](int f, void* b, size_t n) { return real(f, b, n, offset); };
    return transfer(call_read, at_offset, fd, into, count);
}

ssize_t pread64(int fd, void* into, size_t count, off64_t offset) {
    return pread(fd, into, count, static_cast<off_t>(offset));
}

ssize_t write(int fd, const void* from, size_t count) {
    static write_fn real = next<write_fn>("write");
    return transfer(call_write, real, fd, from, count);
}

ssize_t pwrite(int fd, const void* from, size_t count, off_t offset) {
    static pwrite_fn real = next<pwrite_fn>("pwrite");
    const auto at_offset = [offset](int f, const void* b, size_t n) {
        return real(f, b, n, offset);
    };
    return transfer(call_pwrite, at_offset, fd, from, count);
}

ssize_t pwrite64(int fd, const void* from, size_t count, off64_t offset) {
    return pwrite(fd, from, count, static_cast<off_t>(offset));
}

// As on Linux, the descriptor is gone whatever close reports.
int close(int fd) {
    static close_fn real = next<close_fn>("close");
    if (fd <= STDERR_FILENO) return real(fd);
    const fault_kind fault = fault_for(call_close);
    if (fault == fault_stall) stall();
    const int result = real(fd);
    if (fault != fault_none && fault != fault_stall) {
        errno = error_of(fault);
        return -1;
    }
    return result;
}

int rename(const char* from, const char* to) {
    static rename_fn real = next<rename_fn>("rename");
    return failing(call_rename, real, from, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    static renameat2_fn real = next<renameat2_fn>("renameat2");
    return failing(call_renameat2, real, from_dir, from, to_dir, to, flags);
}

int unlink(const char* name) {
    static unlink_fn real = next<unlink_fn>("unlink");
    return failing(call_unlink, real, name);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    static fallocate_fn real = next<fallocate_fn>("fallocate");
    return failing(call_fallocate, real, fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
    return fallocate(fd, mode, static_cast<off_t>(offset), static_cast<off_t>(length));
}

} // extern "C"
