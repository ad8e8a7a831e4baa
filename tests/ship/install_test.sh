#!/usr/bin/env bash
# cmake --install into a scratch DESTDIR, then use what landed there the way a
# user would: what the installed README refers to must be there, the installed
# zanfo on the installed calibration example must give the same console text
# and result files as the golden run, the manual pages must open with man, and
# zanfo-plot, when it is built, must draw the result.
# With the Python module, the installed package must hold its types, import
# with the interpreter it is for and fit the installed example as the program
# does, and an install under ~/.local must be found in the user's site folder.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR WITH_PLOT(0|1) [WITH_PYTHON(0|1) PYTHON]
set -euo pipefail
# Without its tools the test did not run: status 77, which CTest reports as skipped.
for tool in man; do
  command -v "$tool" >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done
build=$(cd "$1" && pwd) src=$(cd "$2" && pwd) with_plot=$3 with_python=${4:-0} python=${5:-/usr/bin/python3}
golden=$src/tests/end_to_end/cases/calibration_example

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zanfo-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
prefix=/opt/zanfo-test

DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; exit 1; }
top=$root$prefix
fail=0
expect_file() { [ -f "$top/$1" ] || { echo "not installed: $1"; fail=1; }; }

programs=(zanfo)
[ "$with_plot" = 1 ] && programs+=(zanfo-plot)
for p in "${programs[@]}"; do
  [ -x "$top/bin/$p" ] || { echo "not installed as a program: bin/$p"; fail=1; }
  page=
  for candidate in "$top/share/man/man1/$p.1" "$top/share/man/man1/$p.1.gz"; do
    [ -f "$candidate" ] && page=$candidate
  done
  if [ -z "$page" ]; then
    echo "no manual page $p(1) in share/man/man1"
    fail=1
  else
    # man reads the installed form (compressed or not) as a reader would get
    # it, in a UTF-8 locale and in the POSIX locale of a minimal system.
    for locale in C.UTF-8 C; do
      LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" >"$scratch/page.txt" 2>"$scratch/page.err" &&
        [ ! -s "$scratch/page.err" ] ||
        { echo "man -l $page does not render cleanly in the locale $locale:"; cat "$scratch/page.err"; fail=1; }
      grep -q "^NAME" "$scratch/page.txt" || { echo "$page renders no NAME section in the locale $locale"; fail=1; }
    done
  fi
done
[ "$with_plot" = 1 ] || [ ! -e "$top/bin/zanfo-plot" ] ||
  { echo "bin/zanfo-plot installed although it was not built"; fail=1; }
for f in calibration.dat reactor.csv engine.dat; do expect_file "share/doc/zanfo/examples/$f"; done
expect_file share/doc/zanfo/README.md
expect_file share/doc/zanfo/copyright
# What the installed README links to or shows is installed beside it.
links=$(grep -oE '\]\([^)#:]+\)' "$top/share/doc/zanfo/README.md" | sed -E 's/^\]\(//; s/\)$//')
[ -n "$links" ] || { echo "the README shows no picture"; fail=1; }
while IFS= read -r link; do
  [ -z "$link" ] || expect_file "share/doc/zanfo/$link"
done <<<"$links"
[ $fail = 0 ] || exit 1

# A run in an empty directory, as after installing from the package.
work=$scratch/work
mkdir "$work"
cp "$top/share/doc/zanfo/examples/calibration.dat" "$work/"
cd "$work"
status=0
"$top/bin/zanfo" calibration.dat 2 2 >console.txt || status=$?
[ "$status" = "$(cat "$golden/status")" ] || { echo "installed zanfo exited with $status"; fail=1; }
cmp -s console.txt "$golden/console" ||
  { echo "installed zanfo printed:"; diff "$golden/console" console.txt || true; fail=1; }
for f in ZANFO.OUT ZANFO.COD ZANFO.PLT; do
  cmp -s "$f" "$golden/$f" || { echo "$f of the installed zanfo differs from the golden run"; fail=1; }
done

# The session that zanfo(1) shows under EXAMPLES, with the data path of this
# installation in place of the packaged one.
cd "$scratch" && mkdir session && cd session
shown=$(sed -n '/^\$ zanfo \/usr\/share\/doc\/zanfo\/examples\/calibration.dat 2 2$/,/^\$ zanfo\\-plot$/p' \
  "$src/man/zanfo.1" | sed '1d; $d; s/\\-/-/g')
[ -n "$shown" ] || { echo "zanfo.1 shows no session with the calibration example"; fail=1; }
example=$top/share/doc/zanfo/examples/calibration.dat
printed=$("$top/bin/zanfo" "$example" 2 2 | sed "s|$(tr a-z A-Z <<<"$example")|/USR/SHARE/DOC/ZANFO/EXAMPLES/CALIBRATION.DAT|")
[ "$printed" = "$shown" ] ||
  { echo "zanfo.1 shows a session that the program no longer prints:"; diff <(echo "$shown") <(echo "$printed") || true; fail=1; }
cd "$work"

if [ "$with_plot" = 1 ]; then
  status=0
  "$top/bin/zanfo-plot" >plot.txt 2>&1 || status=$?
  [ "$status" = 0 ] || { echo "installed zanfo-plot exited with $status:"; cat plot.txt; fail=1; }
  grep -q "<svg" ZANFO.SVG 2>/dev/null ||
    { echo "installed zanfo-plot wrote no SVG picture to ZANFO.SVG"; fail=1; }
fi

if [ "$with_python" = 1 ]; then
  # A module built with the sanitizers needs their run-times first
  # (ZANFO_PYTHON_PRELOAD), which a plain interpreter does not load.
  preload=()
  [ -z "${ZANFO_PYTHON_PRELOAD:-}" ] ||
    preload=(env "LD_PRELOAD=$ZANFO_PYTHON_PRELOAD" ASAN_OPTIONS=detect_leaks=0)
  site=$(find "$top/lib" -path '*-packages/zanfo/__init__.py' -printf '%h\n' | head -1)
  if [ -z "$site" ] || [ "$(find "$site" -name '_zanfo*.so' | wc -l)" != 1 ]; then
    echo "the Python package zanfo is not installed whole under lib/python*/*-packages"
    fail=1
  else
    for f in py.typed __init__.pyi _zanfo.pyi; do
      [ -f "$site/$f" ] || { echo "the Python package is installed without its $f"; fail=1; }
    done
    # As the README's check after cmake --install: the example's rms, to six
    # digits.
    rms=$(cd "$work" && PYTHONPATH=$(dirname "$site") "${preload[@]}" "$python" -c \
      'import zanfo; print("%.6g" % zanfo.fit("calibration.dat", 2, 2).rms)' 2>&1) || true
    [ "$rms" = 0.0158277 ] || { echo "the installed module fits the example to rms $rms"; fail=1; }
  fi

  # The README's user install, cmake --install --prefix ~/.local, for a user
  # whose home is a scratch folder: the interpreter must find the module
  # with no PYTHONPATH, in the user's site folder, as it finds pip install
  # --user's. Then a user base of PYTHONUSERBASE's choosing.
  for base in home/.local userbase; do
    home=$scratch/home
    mkdir -p "$home"
    user=(env -u PYTHONPATH HOME="$home")
    [ "$base" = userbase ] && user+=(PYTHONUSERBASE="$scratch/userbase")
    "${user[@]}" cmake --install "$build" --prefix "$scratch/$base" >"$scratch/user.log" ||
      { cat "$scratch/user.log"; exit 1; }
    found=$(cd "$work" && "${user[@]}" "${preload[@]}" "$python" -c \
      'import zanfo, site; print(zanfo.__file__.startswith(site.getusersitepackages() + "/"), "%.6g" % zanfo.fit("calibration.dat", 2, 2).rms)' 2>&1) || true
    [ "$found" = "True 0.0158277" ] ||
      { echo "after cmake --install --prefix $base, python imports zanfo: $found"; fail=1; }
  done
fi
exit $fail
