#!/usr/bin/env bash
# The configure step says whether the Python module is built and why not;
# a tree first configured without pybind11 builds the module once pybind11
# is found, and an explicit OFF stays off.
# Usage: python_configure_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
[ -f /usr/lib/cmake/pybind11/pybind11Config.cmake ] ||
  { echo "skipped: needs pybind11 (python3-pybind11)"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zanfo-configure-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail=0
configure() { cmake -S "$src" -B "$scratch/tree" -DCMAKE_BUILD_TYPE=Release "$@" 2>&1; }
says() {
  local what=$1 output=$2
  grep -qF -- "$what" <<<"$output" || { echo "the configure did not say: $what"; echo "$output" | grep -i python || true; fail=1; }
}

says "The Python module zanfo: not built (no pybind11 found (python3-pybind11))" \
  "$(configure -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON)"
# The same tree, now that pybind11 is there.
says "The Python module zanfo: built for" "$(configure -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=OFF)"
says "The Python module zanfo: not built (ZANFO_PYTHON is OFF)" "$(configure -DZANFO_PYTHON=OFF)"
exit $fail
