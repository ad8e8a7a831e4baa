# A real Dask cluster on 127.0.0.1 for the tests of zanfo.dask: a scheduler
# and single-threaded workers, each its own process started by the test
# and stopped by its pid, whatever happens; every wait is bounded.
import ctypes
import json
import os
import pathlib
import signal
import subprocess
import sys
import time

import pytest

distributed = pytest.importorskip("distributed")

BINARY = os.environ.get("ZANFO_BINARY", "")
CASES = pathlib.Path(os.environ.get("ZANFO_CASES_DIR", ""))
START_TIMEOUT = 60  # seconds for a process of the cluster to be up


_PR_SET_PDEATHSIG = 1


def _die_with_the_tests():
    """In the child before it runs: killed when the test process ends,
    however it ends (an abort skips every teardown)."""
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _wait(condition, what, timeout=START_TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise TimeoutError("%s took more than %d s" % (what, timeout))


class Cluster:
    """A scheduler and workers started as processes of their own."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.processes = []
        self.workers = []
        self.file = self.folder / "scheduler.json"
        # The workers import zanfo from the build, as the tests do.
        self.env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1",
                        PYTHONPATH=os.pathsep.join(sys.path))
        self.scheduler = self._start(["scheduler", "--host", "127.0.0.1", "--port", "0",
                                      "--no-dashboard", "--scheduler-file", str(self.file)],
                                     "scheduler")
        _wait(lambda: self.file.exists() and self.file.stat().st_size > 0, "the scheduler")
        self.address = json.loads(self.file.read_text())["address"]
        self.client = distributed.Client(self.address, timeout=START_TIMEOUT, set_as_default=False)

    def _start(self, args, name):
        log = open(self.folder / ("%s-%d.log" % (name, len(self.processes))), "wb")
        # The commands `dask scheduler` and `dask worker`, by the interpreter
        # the tests run on.
        process = subprocess.Popen([sys.executable, "-m", "dask"] + args, stdout=log,
                                   stderr=subprocess.STDOUT, env=self.env, cwd=self.folder,
                                   start_new_session=True, preexec_fn=_die_with_the_tests)
        self.processes.append(process)
        return process

    def add_worker(self):
        """One more single-threaded worker, once the scheduler counts it."""
        before = len(self.client.scheduler_info()["workers"])
        process = self._start(["worker", self.address, "--nthreads", "1", "--no-nanny",
                               "--no-dashboard", "--host", "127.0.0.1",
                               "--local-directory", str(self.folder / "space"),
                               "--death-timeout", str(START_TIMEOUT)], "worker")
        self.workers.append(process)
        _wait(lambda: len(self.client.scheduler_info()["workers"]) > before, "a worker")
        return process

    def worker_count(self):
        return len(self.client.scheduler_info()["workers"])

    def stop_worker(self, pid):
        """Kills the worker process pid, as a machine that is lost."""
        process = next(p for p in self.workers if p.pid == pid)
        process.kill()
        process.wait(timeout=START_TIMEOUT)
        self.workers.remove(process)

    def close(self):
        try:
            self.client.close(timeout=10)
        except Exception:
            pass
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGKILL)
            try:
                process.wait(timeout=START_TIMEOUT)
            except subprocess.TimeoutExpired:
                pass


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    """A scheduler and three workers; a test that stops one starts another."""
    c = Cluster(tmp_path_factory.mktemp("cluster"))
    try:
        for _ in range(3):
            c.add_worker()
        yield c
    finally:
        c.close()
