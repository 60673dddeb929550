#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need; with the argument
# "fuzz" also clang and libFuzzer for scripts/fuzz.sh, with "screenshot" xdotool for
# scripts/screenshot.sh.
# Quick when everything is present: apt is only asked when something is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libqt6sql6-sqlite qt6-webengine-dev libqt6webenginecore6-bin libgl-dev
    libcurl4-openssl-dev libssl-dev openssl libpcre2-dev
    libgtest-dev libbenchmark-dev libcpp-httplib-dev zlib1g-dev libxlsxwriter-dev python3-openpyxl
    fonts-ipafont-gothic qt6-translations-l10n xvfb xauth libfontconfig-dev libxcb1-dev
    # Other Japanese fonts a desktop may have beside the packaged one: the window is measured
    # with each.
    fonts-droid-fallback fonts-noto-cjk
    dpkg-dev desktop-file-utils appstream lintian
    groff-base man-db locales
    # Scheduled runs: the tests check the units with systemd-analyze and notify on a bus of
    # their own.
    systemd dbus-daemon
    # The window's history chart.
    qt6-charts-dev
)
if [ "${1:-}" = fuzz ]; then
    packages+=(clang-14 libclang-rt-14-dev llvm-14)
fi
if [ "${1:-}" = screenshot ]; then
    packages+=(xdotool)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
