# Ctrl-C in the middle of a long fit, write or prediction, and the progress
# callable of fit, fit_arrays and write. The calls run without the GIL; a
# KeyboardInterrupt used to come only once the call had run to its end, and
# a write had written its files by then. Each Ctrl-C case runs in an
# interpreter of its own, which sends SIGINT to itself from a timer thread.
import json
import os

import numpy as np
import pytest

import zanfo
from conftest import RESULT_FILES
from test_process import ended_normally, python

# Each call is made long by its size and its order (half a second at the
# least in a release build, on four threads), and the signal comes 0.05 s
# in; in a write, once its first file is begun. The bound on the time from
# the signal to the KeyboardInterrupt is far above the few milliseconds it
# takes, and below what is left of the call.
INTERRUPT_SCRIPT = """
    import json, os, signal, sys, threading, time, warnings
    import numpy as np
    import zanfo

    warnings.simplefilter("ignore", zanfo.FitWarning)  # of order 89
    call, threads, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rng = np.random.default_rng(4)
    rows = {"write": 6_000_000, "predict": 8_000_000}.get(call, 4_000_000)
    x = rng.uniform(-1.0, 1.0, rows)
    y = 1.0 + x + rng.normal(0.0, 0.1, rows)
    if call == "fit a file":
        path = os.path.join(folder, "data.txt")
        block = "".join("%.5f %.5f\\n" % (y[i], x[i]) for i in range(1000))
        with open(path, "w") as out:
            out.write(block * (rows // 1000))
        start = lambda: zanfo.fit(path, 2, 89, threads=threads)
    elif call == "fit arrays":
        start = lambda: zanfo.fit_arrays(y, x, 89, threads=threads)
    elif call == "write":
        f = zanfo.fit_arrays(y, x, 1, threads=threads)
        start = lambda: f.write(folder)
    else:
        f = zanfo.fit_arrays(y[:100_000], x[:100_000], 89, threads=threads)
        start = lambda: f.predict(x)
    sent = []

    def interrupt():
        while call == "write" and not any(n.endswith(".tmp") for n in os.listdir(folder)):
            time.sleep(0.001)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    threading.Timer(0.05, interrupt).start()
    began = time.monotonic()
    try:
        start()
        outcome = {"interrupted": False, "seconds": time.monotonic() - began}
    except KeyboardInterrupt:
        outcome = {"interrupted": True, "after": time.monotonic() - sent[0]}
    except zanfo.FitError as e:
        outcome = {"interrupted": False, "error": str(e)}
    outcome["left"] = sorted(n for n in os.listdir(folder) if n != "data.txt")
    print(json.dumps(outcome))
"""


@pytest.mark.parametrize("call", ["fit a file", "fit arrays", "write", "predict"])
@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_stops_the_call_and_writes_nothing(call, threads, tmp_path):
    folder = tmp_path / "folder"
    folder.mkdir()
    done = python(INTERRUPT_SCRIPT, call, threads, folder, cwd=tmp_path)
    ended_normally(done)
    outcome = json.loads(done.stdout)
    assert outcome["interrupted"], outcome
    assert outcome["after"] < 0.25, outcome
    assert outcome["left"] == [], outcome


# A handler of SIGINT that does not raise leaves the call to run to its end.
def test_a_signal_whose_handler_does_not_raise_lets_the_call_go_on(tmp_path):
    script = """
        import os, signal, threading
        import numpy as np
        import zanfo
        seen = []
        signal.signal(signal.SIGINT, lambda number, frame: seen.append(number))
        x = np.random.default_rng(5).uniform(-1.0, 1.0, 2_000_000)
        threading.Timer(0.1, os.kill, (os.getpid(), signal.SIGINT)).start()
        f = zanfo.fit_arrays(1.0 + x, x, 30, threads=1)
        print(len(seen), f.points)
    """
    done = python(script, cwd=tmp_path)
    ended_normally(done)
    assert done.stdout.split() == ["1", "2000000"]


def record():
    calls = []
    return calls, lambda done, total: calls.append((done, total))


def points(rows):
    x = np.linspace(-2.0, 2.0, rows)
    return 1.0 + x - 0.5 * x * x, x


def check_told(calls, total):
    assert calls[0] == (0, total), calls[:3]
    assert calls[-1] == (total, total), calls[-3:]
    assert all(a[0] < b[0] and a[1] == b[1] == total for a, b in zip(calls, calls[1:])), calls


# What the callable is told: bytes of the files or rows of the arrays, over
# both readings of a fit and the one of a write, from 0 to the whole.
@pytest.mark.parametrize("source", ["file", "list of files", "arrays"])
@pytest.mark.parametrize("threads", [1, 3])
def test_progress_is_told_from_nothing_to_the_whole(source, threads, tmp_path):
    y, x = points(300_000)
    paths = []
    if source != "arrays":
        for part in range(1 if source == "file" else 3):
            paths.append(tmp_path / ("part%d.txt" % part))
            np.savetxt(paths[-1], np.column_stack([y, x])[part::3 if source != "file" else 1],
                       fmt="%.17g")
    size = sum(os.path.getsize(p) for p in paths) if paths else len(y)
    calls, progress = record()
    if source == "arrays":
        f = zanfo.fit_arrays(y, x, 2, threads=threads, progress=progress)
    else:
        f = zanfo.fit(paths if source != "file" else paths[0], 2, 2, threads=threads,
                      progress=progress)
    check_told(calls, 2 * size)
    calls, progress = record()
    f.write(tmp_path, progress=progress)
    check_told(calls, size)


class Stop(Exception):
    pass


def stop_at_a_quarter(done, total):
    if done >= total // 4:
        raise Stop(done, total)


# An exception of the callable stops the call and comes out of it; a write
# it stops leaves the files as they were. On one thread: the callable is
# called on the thread that made the call, which on several threads takes
# only its share of the pieces, so a short call may end before its next turn.
@pytest.mark.parametrize("call", ["fit", "fit_arrays", "write"])
def test_an_exception_of_progress_stops_the_call(call, tmp_path):
    # Large enough that the callable is asked again before the call ends.
    y, x = points(2_000_000)
    path = tmp_path / "data.txt"
    block = "".join("%.17g %.17g\n" % (y[i], x[i]) for i in range(1000))
    path.write_text(block * 2000)
    (tmp_path / "ZANFO.OUT").write_text("the earlier file\n")
    with pytest.raises(Stop):
        if call == "fit":
            zanfo.fit(path, 2, 2, threads=1, progress=stop_at_a_quarter)
        elif call == "fit_arrays":
            zanfo.fit_arrays(y, x, 2, threads=1, progress=stop_at_a_quarter)
        else:
            zanfo.fit_arrays(y, x, 2, threads=1).write(tmp_path, progress=stop_at_a_quarter)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["ZANFO.OUT", "data.txt"]
    assert (tmp_path / "ZANFO.OUT").read_text() == "the earlier file\n"


@pytest.mark.parametrize("progress", [3, "tqdm"])
def test_progress_must_be_callable(progress, tmp_path):
    y, x = points(100)
    with pytest.raises(TypeError, match="progress must be callable"):
        zanfo.fit_arrays(y, x, 2, progress=progress)
    with pytest.raises(TypeError, match="progress must be callable"):
        zanfo.fit_arrays(y, x, 2).write(tmp_path, progress=progress)
    assert not [n for n in os.listdir(tmp_path) if n in RESULT_FILES]
