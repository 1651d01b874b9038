#!/usr/bin/env bash
# The real varnel.exe under Wine, where no WebView2 runtime is installed: it must explain itself
# in a message box and end with its documented status, never crash or show an empty window; two
# starts at once leave one instance. Run by CTest under xvfb-run, in the build's Wine prefix.
#   no_runtime_test.sh <folder of varnel.exe> <dialog-probe.exe>
set -uo pipefail
[[ -n ${VARNEL_TEST_DEBUG:-} ]] && set -x
program_dir=$1
probe=$2
status=0
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  status=1
}

# Starts varnel.exe from $1 in the background; its exit status lands in $work/$2.status.
start() {
  (
    timeout 60 wine "$1/varnel.exe" >"$work/$2.out" 2>&1
    echo $? >"$work/$2.status"
  ) &
}

# Waits up to $2 seconds for run $1 to end; prints its status (empty if still running).
status_of() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    [[ -s $work/$1.status ]] && break
    sleep 0.1
  done
  cat "$work/$1.status" 2>/dev/null
}

expect_box() {  # <press> <name> <title> <texts...>
  local press=$1 name=$2 title=$3
  shift 3
  wine "$probe" 30000 "$press" >"$work/$name.box"
  local lines
  lines=$(grep -c . "$work/$name.box")
  [[ $lines == 1 ]] || fail "$name: $lines message boxes: $(cat "$work/$name.box")"
  [[ $(cut -f1 "$work/$name.box") == "$title" ]] || fail "$name: box title: $(cut -f1 "$work/$name.box")"
  local text
  for text in "$@"; do
    grep -qF "$text" "$work/$name.box" || fail "$name: box lacks \"$text\": $(cat "$work/$name.box")"
  done
}

echo "== no runtime: a message box, then exit status 3"
start "$program_dir" one
expect_box no one "ヴァーネル" "Microsoft Edge WebView2 ランタイム" "見つかりません" "ダウンロードページをブラウザーで開きますか"
[[ $(status_of one 20) == 3 ]] || fail "no runtime: exit status $(cat "$work/one.status" 2>/dev/null) ($(cat "$work/one.out"))"

echo "== two starts at once: one instance, one message box"
start "$program_dir" first
start "$program_dir" second
# The one that finds the other running hands over and ends at once.
for ((i = 0; i < 300; i++)); do
  [[ -s $work/first.status || -s $work/second.status ]] && break
  sleep 0.1
done
ended=$(cat "$work/first.status" "$work/second.status" 2>/dev/null | tr -d '\n')
[[ $ended == 0 ]] || fail "two starts: the second start ended with \"$ended\", wanted 0 while the first runs"
expect_box no two "ヴァーネル" "WebView2"
[[ $(status_of first 20) == 3 || $(status_of second 20) == 3 ]] || fail "two starts: the running one did not end with 3"

echo "== the loader missing from the program's folder: exit status 4"
mkdir "$work/bare"
cp "$program_dir/varnel.exe" "$work/bare/"
start "$work/bare" bare
expect_box ok bare "ヴァーネル" "WebView2Loader.dll" "もう一度インストール"
[[ $(status_of bare 20) == 4 ]] || fail "missing loader: exit status $(cat "$work/bare.status" 2>/dev/null)"

exit $status
