#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
# `install-deps.sh fuzz` adds clang and its libFuzzer runtime for `make fuzz`.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ make binutils pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  zlib1g-dev
)
if [[ "${1:-}" == fuzz ]]; then
  # libclang-rt-dev ships libclang_rt.fuzzer for the default clang.
  PACKAGES+=(clang libclang-rt-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
