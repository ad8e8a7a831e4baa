#!/usr/bin/env bash
# tools/check_layers on a small tree of its own: a tree that uses every
# allowed direction passes, and each include planted against the directions
# fails the check and is named with its file and line.
# Usage: check_layers_test.sh SOURCE_DIR
set -euo pipefail
check=$1/tools/check_layers

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zanfo-layers-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail=0

# One header per folder, each including every folder it may, the way the
# real tree may grow.
make_tree() {
  local tree=$1
  rm -rf "$tree"
  mkdir -p "$tree"/{base,fit,input,assess,writers,driver,plot}
  write() { mkdir -p "$(dirname "$tree/$1")"; printf '%s\n' "${@:2}" >"$tree/$1"; }
  write base/finish.hpp '#pragma once' '#include <string>' '#include "finish_detail.hpp"'
  write base/finish_detail.hpp '#pragma once'
  write fit/basis.hpp '#pragma once' '#include "base/finish.hpp"'
  write fit/basis.cpp '#include "fit/basis.hpp"' '#include "basis.hpp"'
  write input/reader.hpp '#pragma once' '#include "base/finish.hpp"'
  write assess/compare.hpp '#pragma once' '#include "fit/basis.hpp"' '#include "base/finish.hpp"'
  write writers/write_code.hpp '#pragma once' '#include "fit/basis.hpp"' '  #  include "base/finish.hpp"'
  write driver/run.cpp '#include "driver/run.hpp"' '#include "input/reader.hpp"' '#include "fit/basis.hpp"' \
    '#include "assess/compare.hpp"' '#include "writers/write_code.hpp"' '#include "base/finish.hpp"' \
    '#include <vector>'
  write driver/run.hpp '#pragma once' '#include "../base/finish.hpp"'
  write plot/plot_run.cpp '#include "plot/plot_run.hpp"' '#include "input/reader.hpp"' '#include "base/finish.hpp"'
  write plot/plot_run.hpp '#pragma once'
  write main.cpp '#include "driver/run.hpp"'
  write plot_main.cpp '#include "plot/plot_run.hpp"'
}

tree=$scratch/src
make_tree "$tree"
if ! out=$(bash "$check" "$tree" 2>&1); then
  echo "check_layers fails a tree that keeps to the directions:"
  echo "$out"
  fail=1
fi

# FILE|LINE TO ADD|what the report must name (file:line)
planted=(
  'input/reader.hpp|#include "driver/run.hpp"|input/reader.hpp:3'
  'fit/basis.hpp|#include "assess/compare.hpp"|fit/basis.hpp:3'
  'base/finish.hpp|#include "fit/basis.hpp"|base/finish.hpp:4'
  'writers/write_code.hpp|#include "assess/compare.hpp"|writers/write_code.hpp:4'
  'assess/compare.hpp|#include "writers/write_code.hpp"|assess/compare.hpp:4'
  'assess/compare.hpp|#include "input/reader.hpp"|assess/compare.hpp:4'
  'plot/plot_run.cpp|#include "fit/basis.hpp"|plot/plot_run.cpp:4'
  'input/reader.hpp|#include "plot/plot_run.hpp"|input/reader.hpp:3'
  'main.cpp|#include "fit/basis.hpp"|main.cpp:2'
  'plot_main.cpp|#include "driver/run.hpp"|plot_main.cpp:2'
  'input/reader.hpp|#include "../driver/run.hpp"|input/reader.hpp:3'
  'input/reader.hpp|  # include "driver/run.hpp" // spaced|input/reader.hpp:3'
  'fit/basis.cpp|#include "../../outside.hpp"|fit/basis.cpp:3'
  'tools/helper.hpp|#include "base/finish.hpp"|tools/helper.hpp'
)
for case in "${planted[@]}"; do
  IFS='|' read -r file line where <<<"$case"
  make_tree "$tree"
  mkdir -p "$(dirname "$tree/$file")"
  echo "$line" >>"$tree/$file"
  status=0
  out=$(bash "$check" "$tree" 2>&1) || status=$?
  if [ "$status" = 0 ]; then
    echo "check_layers passes $file with: $line"
    fail=1
  elif ! grep -qF "$where" <<<"$out"; then
    echo "check_layers fails $file with: $line, but does not name $where:"
    echo "$out"
    fail=1
  elif [ "$(wc -l <<<"$out")" != 1 ]; then
    echo "check_layers reports more than the planted include ($file: $line):"
    echo "$out"
    fail=1
  fi
done

status=0
bash "$check" "$scratch/missing" >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || { echo "check_layers on a missing folder ends with $status, not 2"; fail=1; }
exit $fail
