#!/usr/bin/env bash
# The viewer on a large run: times zanfo-plot against the fitter's own run on
# the same data (the baseline, as both read every observation once or twice),
# and reports the size of the picture and the viewer's peak memory.
# usage: bench/plot_bench.sh [BUILD_DIR [POINTS]]   (default build/release, 1000000)
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
points=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
awk -v n="$points" 'BEGIN { srand(2385); for (i = 0; i < n; i++) { x = rand() * 100;
  printf "%.6f %.6f %.6f\n", 3 + 0.5 * x + 0.01 * x * x + (rand() - 0.5) * 4, x, rand() } }' > big.dat
seconds() { local t0=$EPOCHREALTIME; "$@" > /dev/null; awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'; }
fit=$(seconds "$build/zanfo" big.dat 3 2)
plot=$(seconds "$build/zanfo-plot")
peak="unknown (no /usr/bin/time)"
[ -x /usr/bin/time ] && peak="$( { /usr/bin/time -f %M "$build/zanfo-plot" > /dev/null; } 2>&1 ) KiB"
echo "points: $points"
echo "zanfo (baseline): ${fit} s"
echo "zanfo-plot:       ${plot} s  (ratio to baseline $(awk -v p="$plot" -v f="$fit" 'BEGIN { printf "%.3f", p / f }'))"
echo "ZANFO.OUT:        $(stat -c %s ZANFO.OUT) bytes"
echo "ZANFO.SVG:        $(stat -c %s ZANFO.SVG) bytes"
echo "zanfo-plot peak resident memory: $peak"
