#!/usr/bin/env bash
# What Windows reads from varnel.exe without running it: the icon Explorer, the taskbar and the
# shortcut show, the version the Apps list and the file's properties show, and the manifest.
#   resources_test.sh varnel.exe VERSION IDENTIFIER
set -euo pipefail
exe=$1 version=$2 identifier=$3
failures=0
check() { local what=$1; shift; "$@" || { echo "FAIL: $what"; failures=$((failures + 1)); }; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Icon 1 first: Windows shows a program's first icon group.
check "the first icon group is 1" test "$(wrestool -l -t 14 "$exe" | head -n1 | grep -o -- '--name=[^ ]*')" = "--name=1"
wrestool -x -t 14 -n 1 "$exe" -o "$work/icon.ico"
sizes=$(icotool -l "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')
check "the icon has 16 to 256 pixels (has: $sizes)" test "$sizes" = "16 24 32 48 64 256 "

strings=$(wrestool -x --raw -t 16 "$exe" | iconv -f UTF-16LE -t UTF-8 -c | tr -c '[:print:]' '\n' | grep -v '^$' || true)
check "ProductVersion is $version" test "$(grep -x -A1 ProductVersion <<<"$strings" | tail -n1)" = "$version"
check "the file is described" test -n "$(grep -x -A1 FileDescription <<<"$strings" | tail -n1)"

manifest=$(wrestool -x --raw -t 24 -n 1 "$exe")
check "the manifest names the program" grep -q "name=\"$identifier\"" <<<"$manifest"
check "the manifest asks for no elevation" grep -q 'level="asInvoker"' <<<"$manifest"
check "the manifest is per-monitor (v2) DPI aware" grep -q '>PerMonitorV2<' <<<"$manifest"
check "the manifest asks for Common Controls 6" grep -q 'Microsoft.Windows.Common-Controls' <<<"$manifest"
check "the manifest is for Windows 10 and 11" grep -q '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' <<<"$manifest"
# The program converts text itself; a UTF-8 ANSI code page would change what the C runtime and
# the A functions do under it.
check "the manifest leaves the ANSI code page alone" bash -c '! grep -q activeCodePage <<<"$1"' _ "$manifest"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
