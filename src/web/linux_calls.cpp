// The Linux calls the core makes that the page's C library does not have,
// answered as a Linux kernel without them would: no room held ahead for a
// file, no CPU mask (the page says how many threads it has).
#include <errno.h>
#include <sched.h>
#include <sys/types.h>

extern "C" {

int fallocate(int, int, off_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}

int sched_getaffinity(pid_t, size_t, cpu_set_t*) {
    errno = ENOSYS;
    return -1;
}

int __sched_cpucount(size_t, const cpu_set_t*) { return 0; }

} // extern "C"
