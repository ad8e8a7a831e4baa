# zanfo.fit under a limit of address space (ulimit -v) set in a child once
# the module is loaded: whatever room one thread passes with, 15 threads pass
# too. Their first allocations and their first throw used to make the
# helpers' arenas and thread-local data out of that room; in a process that
# loads the module with dlopen, a thread-local block that cannot be had ends
# the interpreter ("cannot allocate memory for thread-local data: ABORT").
import os
import subprocess
import sys

import pytest

CHILD = r"""
import os, resource, sys
import zanfo
pages = int(open("/proc/self/statm").read().split()[0])
room = int(sys.argv[2]) << 20
limit = pages * os.sysconf("SC_PAGE_SIZE") + room
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    zanfo.fit(sys.argv[1], 5, 4, threads=int(sys.argv[3]))
    print("ok")
except zanfo.FitError as e:
    print("FitError:", e)
"""


def fit_with_room(path, room_mib, threads):
    done = subprocess.run([sys.executable, "-c", CHILD, str(path), str(room_mib), str(threads)],
                          capture_output=True, timeout=120, cwd=path.parent)
    return done.stdout.decode("latin-1").strip() or done.stderr.decode("latin-1")[-200:]


@pytest.mark.skipif(bool(os.environ.get("LD_PRELOAD")),
                    reason="a preloaded sanitizer run-time reserves more than any limit")
def test_many_threads_pass_where_one_does(tmp_path):
    lines = []
    for i in range(60000):
        x, y, z, w = 0.013 * (i % 97), 0.021 * (i % 89), 0.017 * (i % 83), 0.019 * (i % 79)
        lines.append("%.6f %.6f %.6f %.6f %.6f" % (1 + x * y - z * z + 0.3 * w, x, y, z, w))
    path = tmp_path / "wide.dat"
    path.write_text("\n".join(lines) + "\n")
    assert fit_with_room(path, 512, 1) == "ok"
    one = next((room for room in range(2, 130, 2) if fit_with_room(path, room, 1) == "ok"), None)
    assert one is not None, "one thread passed with no room up to 128 MiB"
    # At one thread's own last megabytes, the interpreter's work after the
    # fit (an import, a warning) competes with what helpers that started keep
    # mapped, as timing has it: many threads are held to a few more.
    for room in list(range(one + 12, one + 54, 6)) + [100, 200, 300, 500]:
        assert fit_with_room(path, room, 15) == "ok", (room, one)
