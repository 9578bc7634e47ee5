#!/usr/bin/env bash
# Installs every build, test and benchmark dependency from Debian's archive.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtk-4-dev libwebkitgtk-6.0-dev
  nlohmann-json3-dev libexpat1-dev libre2-dev liburiparser-dev
  libcurl4-openssl-dev libssl-dev libfmt-dev libsystemd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth dbus dbus-x11 at-spi2-core procps xdotool
  python3 python3-dbusmock python3-dbus python3-gi gir1.2-glib-2.0 libglib2.0-bin
  nodejs node-typescript
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  nginx-light openssl curl
  lintian desktop-file-utils appstream
  webkit2gtk-driver
  libportal-dev libportal-gtk4-dev
  libvips-dev libexiv2-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  libgeoclue-2-dev exiv2
  libcjose-dev libjansson-dev libsecret-1-dev libsoup-3.0-dev gnome-keyring libsecret-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# npm test tooling (package-lock.json pinned): the sign-in tests' OpenID provider.
npm_tools() {
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/oidc"
  if [ ! -d "$dir/node_modules/oidc-provider" ] && command -v npm >/dev/null 2>&1; then
    echo "install-deps: npm ci in tests/oidc"
    (cd "$dir" && npm ci --no-audit --no-fund --silent)
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  npm_tools
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Packages install services (nginx) that must not start: the tests run their
# own server on free ports. A policy-rc.d answering 101 keeps them stopped.
policy=""
if [ ! -e /usr/sbin/policy-rc.d ]; then
  policy=/usr/sbin/policy-rc.d
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod +x "$policy"
fi
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
if [ -n "$policy" ]; then $SUDO rm -f "$policy"; fi
if [[ " ${missing[*]} " == *" nginx-light "* ]] && command -v systemctl >/dev/null 2>&1; then
  $SUDO systemctl disable nginx >/dev/null 2>&1 || true
fi
npm_tools
echo "install-deps: done"
