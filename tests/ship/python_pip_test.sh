#!/usr/bin/env bash
# pip install --no-build-isolation of a copy of the source tree into a fresh
# virtual environment that sees the system's packages (numpy, setuptools,
# pybind11), offline: the module must be built by the project's CMake,
# installed with its metadata and its types, and fit the example as the
# program does, from the environment's python with no PYTHONPATH. Then the
# same from the tree's source archive (sdist), which must hold what the
# build reads.
# Usage: python_pip_test.sh SOURCE_DIR PYTHON VERSION
set -euo pipefail
src=$(cd "$1" && pwd) python=$2 version=$3
# Without its tools the test did not run: status 77, which CTest reports as skipped.
"$python" -c 'import setuptools' 2>/dev/null ||
  { echo "skipped: $python has no setuptools (python3-setuptools)"; exit 77; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zanfo-pip-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$python" -m venv --system-site-packages "$scratch/venv" >"$scratch/venv.log" 2>&1 ||
  { echo "skipped: $python -m venv makes no environment with pip (python3-venv):"
    tail -3 "$scratch/venv.log"; exit 77; }
"$scratch/venv/bin/python" -m pip --version >/dev/null 2>&1 ||
  { echo "skipped: the environment has no pip (python3-venv, python3-pip)"; exit 77; }

# A copy without the build folders, so that pip's build leaves the tree as it was.
mkdir "$scratch/src"
tar -C "$src" --exclude='./build*' --exclude=./.git --exclude='./python/*.egg-info' -cf - . |
  tar -C "$scratch/src" -xf -
# No index: what the package needs is the system's or it fails here.
pip_install() {
  CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} PIP_NO_INDEX=1 PIP_NO_CACHE_DIR=1 \
    "$scratch/venv/bin/python" -m pip install --no-build-isolation "$@" >"$scratch/pip.log" 2>&1 ||
    { echo "pip install --no-build-isolation $* failed:"; tail -40 "$scratch/pip.log"; exit 1; }
}
mkdir "$scratch/work"
cp "$src/examples/calibration.dat" "$scratch/work/"
check_installed() {
  (cd "$scratch/work" && env -u PYTHONPATH "$scratch/venv/bin/python" - "$scratch/venv" "$version" <<'PY'
import importlib.metadata
import os
import sys

import zanfo

venv, version = sys.argv[1:]
failed = []
package = os.path.dirname(zanfo.__file__)
if not package.startswith(os.path.join(venv, "lib") + os.sep):
    failed.append("zanfo imported from %s, not from the environment" % package)
for name in ("py.typed", "__init__.pyi", "_zanfo.pyi"):
    if not os.path.isfile(os.path.join(package, name)):
        failed.append("the installed package lacks %s" % name)
meta = importlib.metadata.metadata("zanfo")
if not (zanfo.__version__ == meta["Version"] == version):
    failed.append("versions: module %s, metadata %s, project %s"
                  % (zanfo.__version__, meta["Version"], version))
if "numpy" not in (meta.get_all("Requires-Dist") or []):
    failed.append("the metadata does not require numpy: %s" % meta.get_all("Requires-Dist"))
rms = "%.6g" % zanfo.fit("calibration.dat", 2, 2).rms
if rms != "0.0158277":
    failed.append("the installed module fits the example to rms %s" % rms)
if failed:
    sys.exit("\n".join(failed))
PY
)
}

pip_install "$scratch/src"
check_installed || { echo "(installed from the folder)"; exit 1; }
(cd "$scratch/src" && "$python" setup.py -q sdist --dist-dir "$scratch/dist" >"$scratch/sdist.log" 2>&1) ||
  { echo "setup.py sdist failed:"; tail -20 "$scratch/sdist.log"; exit 1; }
pip_install --force-reinstall --no-deps "$scratch"/dist/zanfo-*.tar.gz
check_installed || { echo "(installed from the source archive)"; exit 1; }
