#!/usr/bin/env bash
# Installs the Debian packages that are missing, builds, then starts the
# program ("run") or runs every test ("test").
set -euo pipefail

mode=${1:-run}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BRELVO_BUILD_DIR:-$root/build}

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-qpa-plugins libqt6sql6-sqlite libssl-dev qt6-translations-l10n qt6-l10n-tools
    fonts-arphic-uming fonts-noto-cjk fonts-thai-tlwg fonts-wqy-microhei fonts-noto-core
    cups printer-driver-cups-pdf poppler-utils
    libthai0
)

missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"

case "$mode" in
run)
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        echo "brelvo: no display found (DISPLAY and WAYLAND_DISPLAY are unset); start it from a desktop session." >&2
        exit 1
    fi
    exec "$build/brelvo"
    ;;
test)
    cd "$build"
    exec ctest --output-on-failure -j "$(nproc)"
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
