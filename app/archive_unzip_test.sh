#!/usr/bin/env bash
# The archives the program writes, read by the standard unzip tool of the build machine: an
# archive of given files (every entry equal to its source byte for byte) and the crash report
# that crash_child leaves on the prefix's desktop. Run by ctest inside scripts/test.
# Usage: archive_unzip_test.sh BUILD_DIR/app/crash_child.exe
set -euo pipefail
child=$1
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/wine-env
source "$root/scripts/wine-env" "$(dirname "$child")/.."

name="zvunzip-$$"
work="$WINEPREFIX/drive_c/$name"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "archive_unzip_test: $*" >&2; exit 1; }

head -c 300000 /dev/urandom >"$work/random.bin"
seq 1 60000 >"$work/text.txt"
: >"$work/empty"
"$WINE" "$child" zip "C:\\$name\\out.zip" "C:\\$name\\random.bin" random.bin "C:\\$name\\text.txt" text.txt \
  "C:\\$name\\empty" empty || fail "crash_child zip failed"
unzip -t "$work/out.zip"
for f in random.bin text.txt empty; do
  unzip -p "$work/out.zip" "$f" | cmp - "$work/$f" || fail "entry $f differs from its source"
done

desktop=$(zv_desktop_dir)
rm -rf "$desktop/ZorvexErrorData.zip" "$desktop/ZORVEX_MINIDUMP.DMP"
rc=0
"$WINE" "$child" worker "C:\\$name\\record.txt" no || rc=$?
# Exit code -1 of the Windows process, as the low byte Wine's launcher returns.
[ "$rc" -eq 255 ] || fail "crash_child ended with $rc, not -1"
[ ! -e "$desktop/ZORVEX_MINIDUMP.DMP" ] || fail "the archived dump was not deleted"
archive="$desktop/ZorvexErrorData.zip"
unzip -t "$archive"
unzip -p "$archive" 'error-*.log' | cmp - "$desktop/ZORVEX_ERROR.LOG" || fail "the log entry differs from the log"
[ "$(unzip -p "$archive" 'minidump-*.dmp' | head -c 4)" = MDMP ] || fail "the dump entry is no minidump"
rm -f "$archive"
echo "archive_unzip_test: passed"
