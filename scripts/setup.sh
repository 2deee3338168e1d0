#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when one is missing.
# Usage: scripts/setup.sh [extra-package ...]
set -euo pipefail

# glslang-tools: the reference front end the shader-compiler tests compare with.
# libogg-dev, libvorbis-dev: the Ogg Vorbis sound reader; vorbis-tools and sox:
# the sound tests' reference decoder and wave files.
# The Direct3D 9 stand-in draws through Vulkan: the loader (libvulkan-dev), the
# CPU driver CI draws on (mesa-vulkan-drivers), the shader front end that
# makes SPIR-V (glslang-dev), frames as PNG (libpng-dev), screenshots as JPEG
# (libjpeg-dev) and a window where a
# display exists (libsdl2-dev); its tests run under the validation layer
# (vulkan-validationlayers) and look at the window under xvfb with imagemagick.
# fonts-dejavu-core, libfreetype-dev: the sample data's font pages are rendered
# from DejaVu Sans.
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev zlib1g-dev ccache libbullet-dev
          glslang-tools libogg-dev libvorbis-dev vorbis-tools sox
          libvulkan-dev mesa-vulkan-drivers glslang-dev libpng-dev libjpeg-dev libsdl2-dev
          vulkan-validationlayers xvfb imagemagick fonts-dejavu-core libfreetype-dev "$@")
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
