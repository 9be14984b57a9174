#!/usr/bin/env bash
# The release under Wine: scripts/package builds the setup program and the portable zip, then
#   1. a silent install for the current user; the files, the shortcut, the uninstall entry and
#      the autostart value are there; the program starts; zvfind names the version;
#   2. a silent install over it (an upgrade) while the program runs: the program is closed, and
#      its data folder and settings stay;
#   3. a silent uninstall while the program runs: the program is closed, and nothing of it is
#      left but its data folder (without indexes) and settings;
#   4. a silent install for all users, a start, and a silent uninstall with /RemoveData:
#      nothing of the program is left at all;
#   5. the portable zip holds the marker, and its program keeps its data beside itself.
# The prefix's own data folder and settings are set aside for the run and put back after it.
# Everything runs from C:\zvpackage, removed at the end.
# Run by ctest inside scripts/test. Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/wine-env
source "$root/scripts/wine-env" "$build"
fail() { echo "package_test: $*" >&2; exit 1; }
step() { echo "package_test: $*"; }

# Inside the prefix's C: drive: a setup program started from a path outside every drive cannot
# open itself to unpack.
work="$WINEPREFIX/drive_c/zvpackage"
rm -rf "$work"
mkdir -p "$work"
ZV_BUILD_DIR="$build" "$root/scripts/package" --out "$work/dist"
version=$(sed -n 's/^#define ZORVEX_VERSION_TEXT "\(.*\)"$/\1/p' "$build/version/ZorvexVersion.h")
setup="$work/dist/Zorvex-$version-setup.exe"
zip="$work/dist/Zorvex-$version-portable.zip"
[ -f "$setup" ] && [ -f "$zip" ] || fail "scripts/package did not leave both files"

reg_has() { "$WINE" reg query "$@" >/dev/null 2>&1; }
reg_value() { "$WINE" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
linux_path() { "$WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_path() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

uninst='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zorvex'
uninst_all='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zorvex'
run_user='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
run_all='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
settings='HKCU\Software\Brambleworth\Zorvex'
appdata=$(linux_path "$("$WINE" cmd /c echo %APPDATA% | tr -d '\r')")
data="$appdata/Zorvex Data"
[ -d "$appdata" ] || fail "no application-data folder in the prefix"

# The prefix's own data folder and settings, set aside and put back.
saved="$work/saved"
mkdir -p "$saved"
[ -d "$data" ] && mv "$data" "$saved/data"
reg_has "$settings" && "$WINE" reg export "$settings" "$(windows_path "$saved/settings.reg")" >/dev/null 2>&1
"$WINE" reg delete "$settings" /f >/dev/null 2>&1 || true
restore() {
  "$WINE" "$build/tools/zvwindow.exe" close 30 >/dev/null 2>&1 || true
  rm -rf "$data"
  "$WINE" reg delete "$settings" /f >/dev/null 2>&1 || true
  [ -d "$saved/data" ] && mv "$saved/data" "$data"
  [ -f "$saved/settings.reg" ] && "$WINE" reg import "$(windows_path "$saved/settings.reg")" >/dev/null 2>&1
  rm -rf "$work"
  true
}
trap restore EXIT

program_pid=""
start_program() {  # folder (Linux)
  "$WINE" "$1/zorvex.exe" >/dev/null 2>&1 </dev/null &
  program_pid=$!
  "$WINE" "$build/tools/zvwindow.exe" ready 120 || fail "the program's window was not ready"
}
program_ended() {  # the started program's process is gone and no window of it is left
  local i
  for i in $(seq 1 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.2
  done
  ! kill -0 "$program_pid" 2>/dev/null || fail "the program still runs"
  local rc=0
  "$WINE" "$build/tools/zvwindow.exe" ready 0 >/dev/null 2>&1 || rc=$?
  [ "$rc" -eq 1 ] || fail "a window of the program is still there"
}
# The uninstaller copies itself away and returns at once; its copy ends when the entry is gone.
uninstall() {  # key, arguments...
  local key=$1 command
  shift
  command=$(reg_value "$key" QuietUninstallString)
  [ -n "$command" ] || fail "$key has no QuietUninstallString"
  local exe=${command%\"*}
  exe=${exe#\"}
  "$WINE" "$exe" ${command##*\"} "$@" </dev/null
  local i
  for i in $(seq 1 150); do
    reg_has "$key" || return 0
    sleep 0.2
  done
  fail "the uninstall entry $key is still there after 30 s"
}
check_gone() {  # install folder (Linux), start menu folder (Linux)
  [ ! -e "$1" ] || fail "the install folder is left: $(ls -A "$1")"
  [ ! -e "$2/Zorvex.lnk" ] || fail "the Start-menu shortcut is left"
  local k
  for k in "$uninst" "$uninst_all"; do reg_has "$k" && fail "the uninstall entry $k is left"; done
  for k in "$run_user" "$run_all"; do
    [ -z "$(reg_value "$k" Zorvex)" ] || fail "the autostart value under $k is left"
  done
  true
}

step "install for the current user"
"$WINE" "$setup" /S /CurrentUser </dev/null || fail "the silent install failed"
reg_has "$uninst" || fail "no uninstall entry for the current user"
reg_has "$uninst_all" && fail "an install for the current user wrote the all-users entry"
for v in DisplayName DisplayVersion Publisher DisplayIcon EstimatedSize UninstallString; do
  [ -n "$(reg_value "$uninst" $v)" ] || fail "the uninstall entry has no $v"
done
[ "$(reg_value "$uninst" DisplayVersion)" = "$version" ] || fail "the uninstall entry names another version"
folder_win=$(reg_value "$uninst" InstallLocation)
folder=$(linux_path "$folder_win")
for f in zorvex.exe zvfind.exe zorvex.chm uninstall.exe; do
  [ -f "$folder/$f" ] || fail "$f was not installed"
done
cmp -s "$folder/zorvex.chm" "$build/app/zorvex.chm" || fail "the installed help file is not the built one"
programs=$(linux_path "$("$WINE" cmd /c echo %APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs | tr -d '\r')")
[ -f "$programs/Zorvex.lnk" ] || fail "no Start-menu shortcut"
[[ "$(reg_value "$run_user" Zorvex)" == "\"$folder_win\\zorvex.exe\" /minimized" ]] ||
  fail "the autostart value is not the installed program's: $(reg_value "$run_user" Zorvex)"
[ "$("$WINE" "$folder/zvfind.exe" --version | tr -d '\r')" = "zvfind $version" ] || fail "zvfind --version"

start_program "$folder"
[ -f "$data/qor40.db" ] || fail "the installed program made no data folder"
"$WINE" reg add "$settings\\Main" /v PinyinInitials /t REG_DWORD /d 1 /f >/dev/null

step "upgrade over the running program"
"$WINE" "$setup" /S /CurrentUser </dev/null || fail "the silent upgrade failed"
program_ended
[ -f "$data/qor40.db" ] && [ -f "$data/options.db" ] || fail "the upgrade lost the data folder"
[ "$(reg_value "$settings\\Main" PinyinInitials)" = 0x1 ] || fail "the upgrade lost the settings"

step "uninstall (keeping the data) while the program runs"
start_program "$folder"
uninstall "$uninst"
program_ended
check_gone "$folder" "$programs"
[ -f "$data/qor40.db" ] && [ -f "$data/options.db" ] || fail "the kept data folder lost the lists or settings"
left=$(cd "$data" && ls -A | grep -v -x -e qor40.db -e options.db -e picks.db -e ml.db -e lh.db -e bfolders.db || true)
[ -z "$left" ] || fail "the kept data folder holds more than the lists, settings and main database: $left"
[ "$(reg_value "$settings\\Main" PinyinInitials)" = 0x1 ] || fail "the kept settings are gone"

step "install for all users, uninstall with /RemoveData"
"$WINE" "$setup" /S /AllUsers </dev/null || fail "the silent install for all users failed"
reg_has "$uninst_all" || fail "no uninstall entry for all users"
folder_all=$(linux_path "$(reg_value "$uninst_all" InstallLocation)")
common_programs=$(linux_path "$("$WINE" cmd /c echo %ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs | tr -d '\r')")
[ -f "$common_programs/Zorvex.lnk" ] || fail "no Start-menu shortcut for all users"
[ -n "$(reg_value "$run_all" Zorvex)" ] || fail "no autostart value for all users"
start_program "$folder_all"
uninstall "$uninst_all" /RemoveData
program_ended
check_gone "$folder_all" "$common_programs"
[ ! -e "$data" ] || fail "the data folder is left after /RemoveData"
reg_has "$settings" && fail "the settings are left after /RemoveData"
reg_has 'HKCU\Software\Brambleworth' && fail "the maker's empty key is left"

step "the portable zip"
portable="$work/portable"
mkdir -p "$portable"
unzip -q "$zip" -d "$portable"
portable="$portable/Zorvex-$version"
for f in zorvex.exe zvfind.exe zorvex.chm portable; do
  [ -f "$portable/$f" ] || fail "the portable zip has no $f"
done
start_program "$portable"
"$WINE" "$build/tools/zvwindow.exe" close 30 || fail "the portable program did not end"
[ -f "$portable/Zorvex Data/qor40.db" ] || fail "the portable program kept no data folder beside itself"
[ -f "$portable/Zorvex Data/settings.db" ] || fail "the portable program kept no settings beside itself"
[ ! -e "$data" ] || fail "the portable program made a data folder in the profile"
reg_has "$settings" && fail "the portable program wrote settings to the registry"
echo "package_test: passed"
