#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping those
# already present. Runs as root on Debian 12; non-interactive.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    # The linker every stage uses (much faster on the big test programs).
    lld
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    zlib1g-dev libpng-dev libjpeg62-turbo-dev
    libeigen3-dev
    libceres-dev
    libturbojpeg0-dev
    libsdl2-dev libfreetype-dev nlohmann-json3-dev
    # Windows of other programs on the X display, and drops onto them.
    libx11-dev
    fonts-liberation
    fonts-dejavu-core
    # Peers the tests and benchmarks run beside ours.
    libcairo2-dev
    libosmesa6-dev
    libpixman-1-dev
    # The texture extraction benchmark's resampling peer (optional there).
    libopencv-dev
    # The compressed mesh benchmark's peer coder.
    libdraco-dev
    # Scanning goes through SANE; its "test" backend makes images without
    # hardware for the scanning tests.
    libsane-dev
    # Movies: the "mov" muxer, the codecs and the pixel conversion.
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
)
if [[ "${1:-}" == "--tests" ]]; then
    # Independent tools the tests' fixtures come from. The fixture scripts
    # that also need scipy (key-frame curves) or assimp-utils (.cob
    # readings) say so; their outputs are committed, so the tests do not.
    packages+=(imagemagick python3 python3-numpy)
    packages+=(
        # Readers the export writers' tests hand their files to.
        assimp-utils
        python3-ezdxf
        view3dscene
        # cjpeg, the peer of the mesh library's progressive JPEG writer.
        libjpeg-turbo-progs
        # PIL's font rendering, the reference for drawn text.
        python3-pil
        # The image library's read-back checks; the benchmark's peer.
        libtiff-tools
        libtiff-dev
        # The mapping fixtures' reference (warpPerspective), the end-to-end
        # solve fixtures' generator and its solvePnP check.
        python3-opencv
        # The format check of the test command.
        clang-format
        # Real meshes the welding and export bridge tests rebuild.
        libcgal-demo
        # The fuzz stage: clang with libFuzzer and its sanitizer runtimes
        # (16: the sources capture structured bindings in lambdas, which
        # clang 14 does not take).
        clang-16
        libclang-rt-16-dev
        # The window back end's test: a real X server without a screen,
        # read back with ImageMagick's import.
        xvfb
        xauth
        # The text editor's test: real key presses, and the X clipboard
        # read back, on a keyboard layout with accented letters of its own.
        xdotool
        xclip
        x11-xkb-utils
        # ffprobe and ffmpeg read the movies back.
        ffmpeg
        # nm: the dialog module's test lists what the module exports.
        binutils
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
