#!/usr/bin/env bash
# cpack -G DEB builds the package of this build, and the package holds what a
# Debian user expects: the right name and version, a maintainer, a section and
# a description, the run-time libraries as dependencies, the programs in
# /usr/bin, their manual pages compressed in /usr/share/man/man1, the examples,
# the README with its picture and the pages of docs/, the copyright file in
# Debian's machine-readable form with the licence of LICENSE, the Python
# module with its types where it is built, and nothing else. The packaged
# zanfo must run.
# Usage: debian_package_test.sh BUILD_DIR CPACK_COMMAND VERSION WITH_PLOT(0|1) SOURCE_DIR [WITH_PYTHON(0|1)]
set -euo pipefail
# Without its tools the test did not run: status 77, which CTest reports as skipped.
for tool in dpkg dpkg-deb gzip; do
  command -v "$tool" >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done
build=$1 cpack=$2 version=$3 with_plot=$4 src=$5 with_python=${6:-0}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zanfo-deb-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(find "$scratch/out" -maxdepth 1 -name '*.deb')
[ "$(wc -l <<<"$deb")" = 1 ] && [ -n "$deb" ] || { echo "cpack made no single .deb:"; ls -R "$scratch/out"; exit 1; }
fail=0

[ "$(basename "$deb")" = "zanfo_${version}-1_amd64.deb" ] || [ "$(dpkg --print-architecture)" != amd64 ] ||
  { echo "package file named $(basename "$deb")"; fail=1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zanfo ] || { echo "Package: $(field Package)"; fail=1; }
[ "$(field Version)" = "${version}-1" ] || { echo "Version: $(field Version), project is $version"; fail=1; }
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || { echo "Architecture: $(field Architecture)"; fail=1; }
[ "$(field Section)" = science ] || { echo "Section: $(field Section)"; fail=1; }
grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' <<<"$(field Maintainer)" ||
  { echo "Maintainer is not a name and an address: $(field Maintainer)"; fail=1; }
# The package depends on the run-time libraries, found or stated, and with
# the module on the numpy it imports.
needed=(libc6 libstdc++6)
[ "$with_python" = 1 ] && needed+=(python3 python3-numpy)
check_depends() {
  local depends lib
  depends=$(dpkg-deb -f "$1" Depends)
  for lib in "${needed[@]}"; do
    tr ',' '\n' <<<"$depends" | awk '{ print $1 }' | grep -qxF "$lib" ||
      { echo "Depends of $2 lacks $lib: $depends"; fail=1; }
  done
}
check_depends "$deb" "the package"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] && grep -q "least-squares" <<<"$description" ||
  { echo "Description has no summary and long text:"; echo "$description"; fail=1; }

# The exact file list: a stray install rule (a test program, a header, a
# library) must not slip into the package.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$scratch/files"
{
  echo ./usr/bin/zanfo
  echo ./usr/share/doc/zanfo/README.md
  echo ./usr/share/doc/zanfo/copyright
  echo ./usr/share/doc/zanfo/docs/calibration.png
  echo ./usr/share/doc/zanfo/docs/calibration.svg
  for page in "$src"/docs/*.md; do echo "./usr/share/doc/zanfo/docs/${page##*/}"; done
  echo ./usr/share/doc/zanfo/examples/calibration.dat
  echo ./usr/share/doc/zanfo/examples/engine.dat
  echo ./usr/share/doc/zanfo/examples/fit_from_python.py
  echo ./usr/share/doc/zanfo/examples/reactor.csv
  echo ./usr/share/man/man1/zanfo.1.gz
  if [ "$with_plot" = 1 ]; then
    echo ./usr/bin/zanfo-plot
    echo ./usr/share/man/man1/zanfo-plot.1.gz
  fi
  if [ "$with_python" = 1 ]; then
    for f in __init__.py dask.py __init__.pyi _zanfo.pyi py.typed; do echo "./usr/lib/python3/dist-packages/zanfo/$f"; done
    # The module's name carries the interpreter's version and machine.
    dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -E '^\./usr/lib/python3/dist-packages/zanfo/_zanfo\.cpython-[0-9]+-.*\.so$'
  fi
} | sort >"$scratch/expected"
diff -u "$scratch/expected" "$scratch/files" >"$scratch/files.diff" ||
  { echo "package contents differ (- expected, + packaged):"; cat "$scratch/files.diff"; fail=1; }
dpkg-deb -c "$deb" | grep -E '\./usr/bin/zanfo$' | grep -q '^-rwxr-xr-x root/root' ||
  { echo "zanfo is not an executable owned by root:"; dpkg-deb -c "$deb" | grep usr/bin; fail=1; }

dpkg-deb -x "$deb" "$scratch/root"
gzip -t "$scratch/root/usr/share/man/man1/zanfo.1.gz" || { echo "zanfo.1.gz is not gzip data"; fail=1; }
# The copyright file as Debian's format 1.0 has it: a header, the files
# with their copyright and licence, and the licence text, which is LICENSE's.
copyright=$scratch/root/usr/share/doc/zanfo/copyright
if [ -f "$copyright" ]; then
  [ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    { echo "copyright does not start with the format 1.0 header: $(head -1 "$copyright")"; fail=1; }
  for field in 'Upstream-Name: zanfo' 'Files: *' 'Copyright: 2026 the ZANFO authors' 'License: Expat'; do
    grep -qxF "$field" "$copyright" || { echo "copyright lacks the line: $field"; fail=1; }
  done
  # The licence paragraph: continuation lines, " ." for an empty line.
  licence=$(awk '/^License: Expat$/ { n++; next } n == 2 && /^ / { print } n == 2 && !/^ / { exit }' "$copyright" |
    sed 's/^ //; s/^\.$//')
  [ "$licence" = "$(sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE")" ] ||
    { echo "the licence text of copyright is not the one in LICENSE:"
      diff <(sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE") <(echo "$licence") || true; fail=1; }
  grep -qF "Copyright (c) 2026 the ZANFO authors" "$src/LICENSE" ||
    { echo "LICENSE does not name the copyright holder as copyright does"; fail=1; }
fi

# A machine without file (which CPack runs before dpkg-shlibdeps, and which
# nothing installs with it), or without dpkg-shlibdeps: cpack looks for them
# where it runs, so each is hidden from it in turn, behind a PATH of links to
# every other program and with the folders of the real ones ignored. The
# package must still be made, with its dependencies stated.
farm=$scratch/bin
mkdir "$farm"
IFS=: read -ra path_dirs <<<"$PATH"
ignored="/usr/local/sbin;/usr/local/bin;/usr/sbin;/usr/bin;/sbin;/bin"
for ((i = ${#path_dirs[@]} - 1; i >= 0; i--)); do
  [ -d "${path_dirs[$i]}" ] || continue
  ln -sf -t "$farm" "${path_dirs[$i]}"/* 2>/dev/null || true
  ignored+=";${path_dirs[$i]}"
done
for hidden in file dpkg-shlibdeps; do
  [ ! -e "$farm/$hidden" ] || mv "$farm/$hidden" "$scratch/$hidden.aside"
  out=$scratch/without-$hidden
  PATH=$farm "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" \
    -D "CMAKE_IGNORE_PATH=$ignored" >"$out.log" 2>&1 ||
    { echo "cpack failed without $hidden:"; cat "$out.log"; fail=1; }
  [ ! -e "$scratch/$hidden.aside" ] || mv "$scratch/$hidden.aside" "$farm/$hidden"
  other=$(find "$out" -maxdepth 1 -name '*.deb' 2>/dev/null)
  if [ -n "$other" ]; then
    check_depends "$other" "the package made without $hidden"
  else
    echo "cpack made no package without $hidden"
    fail=1
  fi
done

# Without arguments zanfo prints its usage text and ends normally.
status=0
"$scratch/root/usr/bin/zanfo" >"$scratch/usage.txt" || status=$?
[ "$status" = 0 ] && grep -q "wrong number of parameters specified" "$scratch/usage.txt" ||
  { echo "the packaged zanfo did not print its usage text (status $status)"; fail=1; }
exit $fail
