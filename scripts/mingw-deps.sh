#!/usr/bin/env bash
# Builds the host core's C libraries for Windows x64 (MinGW-w64) from Debian's own source
# packages: Brotli's decoder and libsodium, the same versions the Linux build links. The result
# goes into .tools/mingw/x86_64 (include/ and lib/); a stamp naming the versions makes a rerun
# with nothing new a no-op.
set -euo pipefail
cd "$(dirname "$0")/.."

root=$PWD/.tools/mingw
prefix=$root/x86_64
host=x86_64-w64-mingw32
jobs=${JOBS:-2}
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"

# The source packages of the libraries the Linux build uses, at the installed versions.
source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
brotli_version=$(source_version libbrotli-dev)
sodium_version=$(source_version libsodium-dev)
stamp="brotli=$brotli_version (decoder, encoder) libsodium=$sodium_version"
if [[ -f $prefix/.built && "$(cat "$prefix/.built")" == "$stamp" ]]; then
  exit 0
fi

# apt-get source needs deb-src lines: take them from the Debian entries this machine already has.
has_deb_src() {
  grep -rqsE '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null
}
if ! has_deb_src; then
  echo "setup: adding source lines for the configured Debian mirror"
  list=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] && grep -q 'debian-archive-keyring' "$f" && sed 's/^Types: deb$/Types: deb-src/' "$f" >>"$list" && echo >>"$list"
  done
  if [[ -s $list ]]; then
    $sudo install -m644 "$list" /etc/apt/sources.list.d/varnel-deb-src.sources
  elif [[ -f /etc/apt/sources.list ]]; then
    grep -E '^deb .*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$list"
    $sudo install -m644 "$list" /etc/apt/sources.list.d/varnel-deb-src.list
  fi
  rm -f "$list"
  $sudo apt-get update -qq
fi

src=$root/src
rm -rf "$src" "$prefix"
mkdir -p "$src" "$prefix/include" "$prefix/lib"
echo "setup: fetching the sources of brotli $brotli_version and libsodium $sodium_version"
# The installed version first; a mirror that lacks it (a security archive out of reach) gives the
# release's own.
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
fetch() {
  local want
  for want in "$1=$2" "$1" "$1/$codename"; do
    (cd "$src" && apt-get source -qq "$want" >/dev/null 2>&1) && return 0
    rm -rf "${src:?}/$1"[-_]*
  done
  echo "setup: cannot fetch the source of $1" >&2
  return 1
}
fetch brotli "$brotli_version"
fetch libsodium "$sodium_version"

# Brotli: the decoder (the packed interface is decoded at run time) and the encoder (the tests
# pack their own tables), each an archive, the shared part in the decoder's as upstream does.
echo "setup: building Brotli for Windows x64"
brotli=$(find "$src" -maxdepth 1 -type d -name 'brotli-*' | head -1)
for part in common dec enc; do
  mkdir -p "$src/brotli-obj/$part"
  for c in "$brotli/c/$part"/*.c; do
    "$host-gcc-posix" -O2 -I"$brotli/c/include" -c "$c" -o "$src/brotli-obj/$part/$(basename "$c" .c).o"
  done
done
"$host-ar" rcs "$prefix/lib/libbrotlidec.a" "$src"/brotli-obj/common/*.o "$src"/brotli-obj/dec/*.o
"$host-ar" rcs "$prefix/lib/libbrotlienc.a" "$src"/brotli-obj/enc/*.o
cp -r "$brotli/c/include/brotli" "$prefix/include/"

echo "setup: building libsodium for Windows x64"
sodium=$(find "$src" -maxdepth 1 -type d -name 'libsodium-*' | head -1)
(cd "$sodium" && { [[ -x configure ]] || autoreconf -fi >/dev/null 2>&1; } && CC="$host-gcc-posix" ./configure -q --host="$host" --prefix="$prefix" --disable-shared \
  --enable-static --with-pic=no --disable-dependency-tracking >/dev/null &&
  make -s -j"$jobs" >/dev/null 2>&1 && make -s install >/dev/null)

rm -rf "$src"
echo "$stamp" >"$prefix/.built"
echo "setup: Windows libraries in .tools/mingw/x86_64"
