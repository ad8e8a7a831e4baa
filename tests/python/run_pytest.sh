#!/usr/bin/env bash
# pytest on the tests of the Python module, with the built package first on
# the module path and the interpreter it was built for.
# Usage: run_pytest.sh PYTHON PACKAGE_DIR TEST_DIR
set -uo pipefail
python=$1 package=$2 tests=$3
# Without its tools the test did not run: status 77, which CTest reports as skipped.
"$python" -c 'import pytest, numpy' 2>/dev/null ||
  { echo "skipped: $python lacks pytest or numpy (python3-pytest, python3-numpy)"; exit 77; }
export PYTHONPATH=$package${PYTHONPATH:+:$PYTHONPATH}
export PYTHONDONTWRITEBYTECODE=1
exec "$python" -m pytest -q -p no:cacheprovider -W error::pytest.PytestUnraisableExceptionWarning \
  --rootdir "$tests" "$tests"
