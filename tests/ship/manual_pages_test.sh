#!/usr/bin/env bash
# Each manual page renders without a single warning, and each program's page
# explains every failure message its sources can end a run with.
# Usage: manual_pages_test.sh SOURCE_DIR
set -euo pipefail
# Without its tools the test did not run: status 77, which CTest reports as skipped.
for tool in groff man; do
  command -v "$tool" >/dev/null || { echo "skipped: needs $tool"; exit 77; }
done
src=$1
fail=0

for page in "$src"/man/*.1; do
  # -ww turns on every warning; -z renders without output, so stderr holds
  # nothing but the complaints. The ascii device is the one man uses outside
  # a UTF-8 locale, and it has no glyph for many characters utf8 has.
  for device in utf8 ascii; do
    complaints=$(groff -man -T"$device" -ww -z "$page" 2>&1 >/dev/null)
    if [ -n "$complaints" ]; then
      echo "$(basename "$page") does not render cleanly on groff's $device device:"
      echo "$complaints"
      fail=1
    fi
  done
  # man -l as a reader would use it, with man-db's own checks on, in a UTF-8
  # locale and in the POSIX locale of a minimal system.
  for locale in C.UTF-8 C; do
    complaints=$(LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$complaints" ]; then
      echo "man -l $(basename "$page") complains in the locale $locale:"
      echo "$complaints"
      fail=1
    fi
  done
done

# The messages as the program prints them: every literal handed to finish(),
# the texts built into the line buffer, up to their first conversion, and
# the lines of standard error and the findings, up to the end of their
# first literal.
messages=$(
  { grep -rhoE 'finish\("[^"]*"' "$src/src" | sed 's/^finish("//; s/"$//'
    grep -rhoE 'line_buffer[^"]*"[^"%"]*' "$src/src" | sed 's/^[^"]*"//'
    grep -rhE '"zanfo: [^"%]+' "$src/src" | grep -vE '^[[:space:]]*//' |
      grep -oE '"zanfo: [^"%]+' | sed 's/^"//'
    # A finding's text is its first literal, wherever the call breaks its line.
    find "$src/src" \( -name '*.cpp' -o -name '*.hpp' \) -exec perl -0777 -ne \
      'while (/\badd\(\s*finding_kind::\w+,\s*"((?:[^"\\%]|\\.)+)/g) { print "$1\n" }' {} +
  } | sed 's/ *$//' | sort -u)
[ -n "$messages" ] || { echo "no messages found in $src/src"; exit 1; }
# Every message must appear in the page's text, with its escaped minus signs
# plain as the reader sees them.
check_page_explains() {
  local page=$1 messages=$2 text message
  text=$(sed 's/\\-/-/g' "$src/man/$page")
  while IFS= read -r message; do
    if ! grep -qF -- "$message" <<<"$text"; then
      echo "$page does not explain the message: $message"
      fail=1
    fi
  done <<<"$messages"
}
check_page_explains zanfo.1 "$messages"

# zanfo-plot's failures: every literal a plot_failure starts with.
plot_messages=$(grep -rhoE 'plot_failure\{"[^"]*"' "$src/src/plot" | sed 's/^plot_failure{"//; s/"$//; s/ *$//' | sort -u)
[ -n "$plot_messages" ] || { echo "no messages found in $src/src/plot"; exit 1; }
check_page_explains zanfo-plot.1 "$plot_messages"

exit $fail
