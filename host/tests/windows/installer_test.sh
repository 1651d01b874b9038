#!/usr/bin/env bash
# The installer's round trip in the build's Wine prefix: a silent install, an update while the
# program stays open (refused, nothing changed) and while it is closing (waits, then replaces),
# a passive update as the updater runs it, and the uninstall, which keeps the user's data.
#   installer_test.sh SETUP.exe installer-probe.exe varnel.exe PRODUCT IDENTIFIER VERSION [WebView2Loader.dll]
# WINEPREFIX names a prefix made by wineboot; WINE the wine program.
set -euo pipefail
setup=$1 probe=$2 program=$3 product=$4 identifier=$5 version=$6 loader=${7:-}
wine=${WINE:-wine}
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
[[ -f $WINEPREFIX/system.reg ]] || { echo "no Wine prefix at $WINEPREFIX (make windows-unit makes it)"; exit 1; }
[[ -f $setup ]] || { echo "$setup is missing: build the varnel-installer target"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }

# A folder as the running Wine user's Windows sees it, and where that is on this side.
windows_folder() { "$wine" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null; }
local_appdata=$(windows_folder LOCALAPPDATA)
appdata=$(windows_folder APPDATA)
install_win="$local_appdata\\Programs\\$product"
install=$(unix_path "$install_win")
links=$(unix_path "$appdata\\Microsoft\\Windows\\Start Menu\\Programs")
link="$links/$product.lnk"
user_data=$(unix_path "$appdata\\$identifier")
cache_data=$(unix_path "$local_appdata\\$identifier")
key="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$identifier"
[[ -n $install && -n $links && -n $user_data ]] || { echo "cannot find the Wine user's folders"; exit 1; }

reg_value() { "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"; }
key_exists() { "$wine" reg query "$key" >/dev/null 2>&1; }
# The uninstaller runs a copy of itself from the temporary folder and returns at once; the
# prefix's processes are waited for instead.
settle() { wineserver -w; }

# Whatever an earlier, failed run left.
rm -rf "$install" "$link" "$user_data" "$cache_data"
"$wine" reg delete "$key" /f >/dev/null 2>&1 || true

echo "== silent install"
"$wine" "$setup" /S && status=0 || status=$?
settle
check "the installer exits with 0 (got $status)" test "$status" -eq 0
check "varnel.exe is installed as built" cmp -s "$program" "$install/varnel.exe"
check "the uninstaller is installed" test -f "$install/uninstall.exe"
[[ -z $loader ]] || check "WebView2Loader.dll is installed as built" cmp -s "$loader" "$install/WebView2Loader.dll"
leftovers=$(find "$install" -name '*.new' -o -name '*.old')
check "no swap files are left: $leftovers" test -z "$leftovers"
check "the Start-menu shortcut exists" test -f "$link"

echo "== the shortcut"
fields=$("$wine" "$probe" shortcut "$(winepath -w "$link")" 2>/dev/null | tr -d '\r')
echo "$fields"
field() { sed -n "s/^$1=//p" <<<"$fields"; }
check "it points at the installed program" test "$(field target)" = "$install_win\\varnel.exe"
check "it starts in the install folder" test "$(field working_folder)" = "$install_win"
check "its icon is the program's" test "$(field icon)" = "$install_win\\varnel.exe"
check "it has a description" test -n "$(field description)"
check "it passes no arguments" test -z "$(field arguments)"
# Wine 8's shell link keeps no properties (its property store is a stub that drops the
# AppUserModelID), so the ID can only be read back on Windows.
if grep -q '^app_id=' <<<"$fields"; then
  check "it carries the AppUserModelID" test "$(field app_id)" = "$identifier"
else
  echo "note: this shell does not keep the shortcut's AppUserModelID; not checked"
fi

echo "== the Apps list entry"
for row in "DisplayName=$product" "DisplayVersion=$version" "InstallLocation=$install_win" \
           "DisplayIcon=\"$install_win\\varnel.exe\",0" "UninstallString=\"$install_win\\uninstall.exe\"" \
           "QuietUninstallString=\"$install_win\\uninstall.exe\" /S" "NoModify=0x1" "NoRepair=0x1"; do
  name=${row%%=*} want=${row#*=}
  got=$(reg_value "$name")
  check "$name is '$want' (got '$got')" test "$got" = "$want"
done
check "Publisher is set" test -n "$(reg_value Publisher)"
size=$(reg_value EstimatedSize)
check "EstimatedSize is the folder's size in KiB (got '$size')" \
  test "$((size))" -ge "$(($(stat -c %s "$install/varnel.exe") / 1024))"

# An older version stands in as the installed program: whatever the run does, it must leave
# that or the new build, never a mix.
mark_installed() {
  printf 'older build' >"$install/varnel.exe"
  [[ ! -f $install/WebView2Loader.dll ]] || printf 'older loader' >"$install/WebView2Loader.dll"
}
start_holding() {  # holds varnel.exe for $1 seconds; returns once it is held
  coproc holder { exec "$wine" "$probe" hold "$(winepath -w "$install/varnel.exe")" "$1" 2>/dev/null; }
  holder_pid=$holder_PID
  local line
  read -r line <&"${holder[0]}" && [[ $line == holding* ]] || { echo "the holder did not start"; exit 1; }
}

echo "== an update while the program stays open"
mark_installed
start_holding 60
"$wine" "$setup" /S && status=0 || status=$?
kill "$holder_pid" 2>/dev/null || true
check "the installer gives up with 3 (got $status)" test "$status" -eq 3
check "the old varnel.exe is left" grep -qx 'older build' "$install/varnel.exe"
[[ ! -f $install/WebView2Loader.dll ]] || check "the old WebView2Loader.dll is left" grep -qx 'older loader' "$install/WebView2Loader.dll"
leftovers=$(find "$install" -name '*.new' -o -name '*.old')
check "no swap files are left: $leftovers" test -z "$leftovers"
wait "$holder_pid" || true
settle

echo "== an update while the program is closing"
mark_installed
start_holding 2
"$wine" "$setup" /S && status=0 || status=$?
wait "$holder_pid" || true
settle
check "the installer waits and exits with 0 (got $status)" test "$status" -eq 0
check "varnel.exe is the new build" cmp -s "$program" "$install/varnel.exe"
check "the shortcut is still there" test -f "$link"

echo "== a passive update, as the updater runs it"
# Progress on screen and no questions: it must close itself, or the updater would wait forever.
mark_installed
if [[ -z ${DISPLAY:-} ]] && command -v xvfb-run >/dev/null; then
  timeout 120 xvfb-run -a "$wine" "$setup" /PASSIVE && status=0 || status=$?
else
  timeout 120 "$wine" "$setup" /PASSIVE && status=0 || status=$?
fi
settle
check "the passive installer closes itself with 0 (got $status)" test "$status" -eq 0
check "varnel.exe is the new build" cmp -s "$program" "$install/varnel.exe"

echo "== silent uninstall"
mkdir -p "$user_data/EBWebView" "$cache_data"
echo '{}' >"$user_data/settings.json"
echo cached >"$cache_data/kept"
"$wine" "$install/uninstall.exe" /S && status=0 || status=$?
settle
check "the uninstaller exits with 0 (got $status)" test "$status" -eq 0
check "the install folder is gone" test ! -e "$install"
check "the shortcut is gone" test ! -e "$link"
! key_exists || fail "the Apps list entry is still there"
check "the user's settings are kept" test -f "$user_data/settings.json"
check "the user's cache folder is kept" test -f "$cache_data/kept"
rm -rf "$user_data" "$cache_data"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
