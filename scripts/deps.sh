#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Kalpenor need.
# As root it runs apt-get; otherwise it prints the command to run and fails.
set -euo pipefail

packages=(
    cmake make g++ pkg-config
    qt6-base-dev libzip-dev libdeflate-dev zlib1g-dev libisal-dev libcap-dev libglib2.0-dev libssl-dev
    libgtest-dev systemd dbus-daemon
    qt6-translations-l10n fonts-dejavu-core
    libqt6svg6 desktop-file-utils
    dpkg-dev file
    zip unzip p7zip-full python3 openssl
    wine wine64
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "Missing packages. Run as root:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
