#!/usr/bin/env bash
# Installs what building (and, with "test", testing) needs on Debian 12, then the npm packages.
# Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

want=(build-essential cmake pkg-config libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev
      libbrotli-dev libsodium-dev libfreetype-dev libgnutls28-dev libavahi-client-dev libavahi-glib-dev nlohmann-json3-dev librsvg2-common xvfb xauth ca-certificates)
# Web Audio in the web view (the timer's beeps) plays through GStreamer's base and good plugins;
# without an audio device the program runs on silently.
want+=(gstreamer1.0-plugins-base gstreamer1.0-plugins-good)
if [[ "${1:-}" == test ]]; then
  want+=(libgtest-dev googletest xdotool x11-utils dbus chromium minisign)
  # DNS-SD between laptops: an Avahi daemon on a private system bus, in a network namespace.
  want+=(avahi-daemon iproute2)
  # Validators of the installed AppStream data and launcher entry.
  want+=(appstream desktop-file-utils)
  # fc-list and fc-match, for the check that the bundled Japanese face is found.
  want+=(fontconfig)
  # Sanitizer build and libFuzzer targets (clang and its runtimes), and the C++ formatter.
  want+=(clang libclang-rt-14-dev clang-format)
  # A window manager under the virtual display, for full screen and back; an X server with two
  # monitors (the dummy driver, switched by xrandr) for the hall window.
  want+=(openbox xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils)
  # The core cross-built for Windows x64 and its tests run under Wine; its C libraries are built
  # from Debian's source packages (dpkg-dev unpacks them, autotools prepare libsodium's).
  want+=(g++-mingw-w64-x86-64-posix wine64 wine dpkg-dev autoconf automake libtool)
  # varnel.exe's icon drawn from the SVG (rsvg-convert) and packed (icotool); wrestool checks the
  # resources linked into it.
  want+=(librsvg2-bin icoutils)
  # makensis, which packs the Windows installer.
  want+=(nsis)
fi
command -v npm >/dev/null 2>&1 || want+=(nodejs npm)

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ "${1:-}" == test ]]; then
  scripts/mingw-deps.sh
  # The WebView2 SDK for the Windows program, with the machine's .NET SDK.
  scripts/windows-sdk.sh >/dev/null
fi

# The interface tool chain needs Node.js 20.19 or later; Debian 12 ships 18, so bring a
# newer one from the npm registry into .tools when the system's is too old.
node_ok() { node -e 'const [a,b]=process.versions.node.split(".").map(Number);process.exit(a>20||(a===20&&b>=19)?0:1)' 2>/dev/null; }
if ! node_ok; then
  if [[ ! -x .tools/node/bin/node ]]; then
    echo "setup: installing Node.js 22 into .tools/node"
    npm install --silent --prefix .tools/node-pkg node@22 >/dev/null
    mkdir -p .tools/node/bin
    ln -sf "$PWD/.tools/node-pkg/node_modules/node/bin/node" .tools/node/bin/node
  fi
fi

# npm ci only when the lock file changed since the last install.
if [[ ! -f ui/node_modules/.installed || ui/package-lock.json -nt ui/node_modules/.installed ]]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error)
  touch ui/node_modules/.installed
fi
