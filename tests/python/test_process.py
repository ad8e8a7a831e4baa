# The module in the life of a Python process: the private session on any
# order of calls, memory that runs out, the interpreter's end while a daemon
# thread writes, and fork() while a write runs. Each case runs in an
# interpreter of its own, so that a crash, an abort or a hang fails the
# case rather than the runner.
import concurrent.futures
import json
import os
import subprocess
import sys
import textwrap

import pytest

from conftest import EXAMPLES, RESULT_FILES


def python(script, *args, cwd, timeout=120):
    """Runs script in a new interpreter, with the package on its path as
    this one has it; the status is negative when a signal ended it."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)] + [str(a) for a in args],
                          cwd=cwd, capture_output=True, timeout=timeout, text=True)


def ended_normally(done):
    assert done.returncode == 0, (done.returncode, done.stderr[-2000:])
    assert "terminate called" not in done.stderr and "ABORT" not in done.stderr, done.stderr


# Every call of the private session on fits made and fits failed, in a few
# orders; a failed fit (a missing file, a setup refused, singular data)
# refuses every call for its results and writes nothing. Once code() after
# a failed fit and write() after order 200 crashed, and singular arrays
# wrote all three files.
SESSION_SCRIPT = """
    import json, os, sys
    import numpy as np
    from zanfo import _zanfo

    kind, data, folder = sys.argv[1:]
    x = np.linspace(0.0, 4.0, 50)
    makers = {
        "file": lambda: _zanfo.Session.of_file(data, 2, 2, 1),
        "arrays": lambda: _zanfo.Session.of_arrays(1.0 + x * x, x, 2, 2),
        "missing file": lambda: _zanfo.Session.of_file("no such.dat", 2, 2, 1),
        "order 200": lambda: _zanfo.Session.of_file(data, 2, 200, 1),
        "Nc 7": lambda: _zanfo.Session.of_file(data, 7, 2, 1),
        "singular arrays": lambda: _zanfo.Session.of_arrays(np.ones(10), np.full(10, 5.0), 1, 1),
        "no rows": lambda: _zanfo.Session.of_arrays(np.zeros(0), np.zeros(0), 1, 1),
    }
    figures = ["coefficients", "terms", "nc", "order", "lines", "points", "rms", "bias",
               "f_value", "t_factor", "band_half_width", "condition"]
    calls = {
        "write": lambda s: s.write(folder),
        "code": lambda s: s.code(),
        "predict": lambda s: s.predict(np.linspace(0.0, 1.0, 7)),
        "figures": lambda s: [getattr(s, name) for name in figures],
        "error": lambda s: s.error,
        "findings": lambda s: s.findings,
    }
    orders = [
        ["write", "code", "predict", "figures", "error"],
        ["figures", "predict", "code", "write", "write", "findings"],
        ["code", "findings", "error", "predict", "write", "figures"],
    ]
    outcomes = []
    for order in orders:
        session = makers[kind]()
        for name in order:
            try:
                calls[name](session)
                outcomes.append([name, "ok"])
            except Exception as e:
                outcomes.append([name, type(e).__name__])
    print(json.dumps(outcomes))
"""


@pytest.mark.parametrize("kind,made", [
    ("file", True), ("arrays", True), ("missing file", False), ("order 200", False),
    ("Nc 7", False), ("singular arrays", False), ("no rows", False),
])
def test_session_on_any_order_of_calls(kind, made, tmp_path):
    folder = tmp_path / "written"
    folder.mkdir()
    done = python(SESSION_SCRIPT, kind, EXAMPLES / "calibration.dat", folder, cwd=tmp_path)
    ended_normally(done)
    outcomes = json.loads(done.stdout)
    for name, outcome in outcomes:
        if made or name in ("error", "findings"):
            assert outcome == "ok", (name, outcome)
        else:
            assert outcome == "RuntimeError", (name, outcome)
    written = sorted(p.name for p in folder.iterdir())
    assert written == (sorted(RESULT_FILES) if made else [])


# AddressSanitizer's allocator ends the process where the system refuses it
# memory, rather than fail the allocation: a memory limit shows nothing there.
plain_allocator = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="AddressSanitizer ends the process where memory runs out")


# Memory that ran out came as FitError. The limit is set above what the
# interpreter has taken by then, so that the cases do not depend on how
# large numpy and the interpreter are.
MEMORY_SCRIPT = """
    import resource, sys
    import numpy as np
    import zanfo

    source, path, extra = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rng = np.random.default_rng(1)
    x = rng.uniform(-1.0, 1.0, size=(20000, 4))
    y = x.sum(axis=1) + rng.normal(0.0, 0.1, size=20000)
    if source == "file":
        np.savetxt(path, np.column_stack([y, x]), fmt="%.17g")
    with open("/proc/self/status") as status:
        size = int(status.read().split("VmSize:")[1].split()[0]) * 1024
    resource.setrlimit(resource.RLIMIT_AS, (size + extra, resource.RLIM_INFINITY))
    try:
        if source == "file":
            zanfo.fit(path, 5, 4, threads=15)
        else:
            zanfo.fit_arrays(y, x, 4, threads=15)
        print("fitted")
    except MemoryError as e:
        print("MemoryError:", e)
    except zanfo.FitError as e:
        print("FitError:", e)
"""


@plain_allocator
@pytest.mark.parametrize("source", ["arrays", "file"])
def test_memory_that_runs_out_raises_memory_error(source, tmp_path):
    # With no room beyond what the process holds, the fit runs on the one
    # thread that has room, in memory the process already has, or fails as
    # MemoryError; never as a FitError.
    done = python(MEMORY_SCRIPT, source, tmp_path / "data.txt", 0, cwd=tmp_path)
    ended_normally(done)
    assert done.stdout.strip() in ("fitted", "MemoryError: can't allocate memory")


# Between no room at all and room for every thread, the fit runs out at
# every place in turn: it fails as MemoryError or completes, never aborts
# ("cannot allocate memory for thread-local data: ABORT" from a worker that
# threw, exit status 127).
@plain_allocator
@pytest.mark.parametrize("source", ["arrays", "file"])
def test_memory_that_runs_out_never_aborts(source, tmp_path):
    extras = range(0, 160 << 20, 2 << 20)
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        runs = list(pool.map(
            lambda extra: (extra, python(MEMORY_SCRIPT, source, tmp_path / ("%d.txt" % extra),
                                         extra, cwd=tmp_path)),
            extras))
    outcomes = set()
    for extra, done in runs:
        assert done.returncode == 0, (extra, done.returncode, done.stderr[-500:])
        outcomes.add(done.stdout.strip())
    assert outcomes <= {"fitted", "MemoryError: can't allocate memory"}, outcomes


# The interpreter's end while a daemon thread writes left ZANFO.OUT.<pid>-0.tmp
# with status 0 when the write was still running, and aborted ("terminate
# called without an active exception", status 134) when the write ended
# during the end, as the thread took the GIL back.
EXIT_SCRIPT = """
    import os, sys, threading, time
    import numpy as np
    import zanfo

    when, folder = sys.argv[1:]
    rng = np.random.default_rng(2)
    x = rng.uniform(-1.0, 1.0, size=(400000, 4))
    y = x.sum(axis=1)
    f = zanfo.fit_arrays(y, x, 2)
    fitting = []
    states = []

    def fit():
        fitting.append(threading.get_native_id())
        zanfo.fit_arrays(y[:150000], x[:150000], 3, threads=1)

    def has_ended():
        if when != "fit ends during the end":
            return os.path.exists(os.path.join(folder, "ZANFO.PLT"))
        # The fit computes in its thread alone, which runs until it ends and
        # then sleeps (or is gone).
        try:
            with open("/proc/self/task/%d/stat" % fitting[0]) as stat:
                states.append(stat.read().rsplit(")", 1)[1].split()[0])
        except FileNotFoundError:
            return True
        return "R" in states and states[-1] != "R"

    class EndsLate:
        # Held by sys.modules alone, it goes once the interpreter's end is
        # under way, and holds the end there until the thread's call has ended.
        def __del__(self):
            if sys.is_finalizing():
                open(os.path.join(folder, "held"), "w").close()
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not has_ended():
                time.sleep(0.01)
            time.sleep(0.2)

    if when != "write still runs":
        sys.modules["ends late"] = EndsLate()
    if when == "fit ends during the end":
        threading.Thread(target=fit, daemon=True).start()
        while not fitting:
            time.sleep(0.001)
    else:
        threading.Thread(target=f.write, args=(folder,), daemon=True).start()
        while not any(name.endswith(".tmp") for name in os.listdir(folder)):
            time.sleep(0.001)
"""


@pytest.mark.parametrize("when", [
    "write still runs", "write ends during the end", "fit ends during the end",
])
def test_interpreter_end_while_a_daemon_thread_works(when, tmp_path):
    folder = tmp_path / "written"
    folder.mkdir()
    (folder / "ZANFO.OUT").write_text("the earlier file\n")
    done = python(EXIT_SCRIPT, when, folder, cwd=tmp_path)
    ended_normally(done)
    names = sorted(p.name for p in folder.iterdir())
    if when != "write still runs":
        names.remove("held")
    assert not [n for n in names if n.endswith(".tmp")], names
    out = (folder / "ZANFO.OUT").read_text()
    if when == "write ends during the end":
        assert names == sorted(RESULT_FILES)
        assert out.count("\n") == 400001
    elif when == "write still runs":
        # The write was given up: what is there is whole, the earlier file
        # or, had the write been quicker than the end, the new one.
        assert out == "the earlier file\n" or out.count("\n") == 400001
    else:
        assert names == ["ZANFO.OUT"] and out == "the earlier file\n"


# fork() while another thread writes: the child's write waited for ever on
# the module's write lock, held by a thread the child does not have. The
# child's end, normal or by os._exit, leaves the parent's write whole.
FORK_SCRIPT = """
    import os, signal, sys, threading, time
    import numpy as np
    import zanfo

    how, folder = sys.argv[1:]
    rng = np.random.default_rng(3)
    x = rng.uniform(-1.0, 1.0, size=(400000, 4))
    large = zanfo.fit_arrays(x.sum(axis=1), x, 2)
    small = zanfo.fit_arrays(x[:100, 0], x[:100, 1:], 1)
    parent, child = os.path.join(folder, "parent"), os.path.join(folder, "child")
    os.mkdir(parent)
    os.mkdir(child)
    writer = threading.Thread(target=large.write, args=(parent,))
    writer.start()
    while not os.listdir(parent):
        time.sleep(0.001)
    pid = os.fork()
    if pid == 0:
        small.write(child)
        if how == "os._exit":
            os._exit(0)
        sys.exit(0)
    writer.join()
    deadline = time.monotonic() + 30
    while True:
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended:
            break
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            sys.exit("the child's write never ended")
        time.sleep(0.01)
    sys.exit(0 if status == 0 else "the child ended with status %d" % status)
"""


# AddressSanitizer's run-time keeps locks of its own that another thread may
# hold at the fork, and a forked child can wait on them for ever.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer's locks are not fork-safe")
@pytest.mark.parametrize("how", ["os._exit", "sys.exit"])
def test_fork_while_a_write_runs(how, tmp_path):
    done = python(FORK_SCRIPT, how, tmp_path, cwd=tmp_path)
    ended_normally(done)
    for side, lines in (("parent", 400001), ("child", 101)):
        folder = tmp_path / side
        assert sorted(p.name for p in folder.iterdir()) == sorted(RESULT_FILES), side
        assert (folder / "ZANFO.OUT").read_text().count("\n") == lines, side
