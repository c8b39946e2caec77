#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping those
# already present. Runs as root on Debian 12; non-interactive.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    zlib1g-dev libpng-dev libjpeg62-turbo-dev
    nlohmann-json3-dev
)
if [[ "${1:-}" == "--tests" ]]; then
    # Independent tools the tests' fixtures come from. The fixture scripts
    # that also need scipy (key-frame curves) or assimp-utils (.cob
    # readings) say so; their outputs are committed, so the tests do not.
    packages+=(imagemagick python3 python3-numpy)
    packages+=(
        clang-format
    )
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
