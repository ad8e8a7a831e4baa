#!/usr/bin/env bash
# The tests of zanfo.dask on a real cluster of local processes; skipped
# (status 77) where Dask's distributed scheduler is not installed.
# Usage: run_cluster_tests.sh PYTHON PACKAGE_DIR TEST_DIR
set -uo pipefail
python=$1
"$python" -c 'import distributed, dask.array' 2>/dev/null ||
  { echo "skipped: $python lacks dask and distributed (python3-dask, python3-distributed)"; exit 77; }
exec bash "$(dirname "$0")/../python/run_pytest.sh" "$@"
