#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when one is missing.
# `install-deps.sh fuzz` adds clang and its libFuzzer runtime for `make fuzz`.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ make binutils pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcurl4-openssl-dev ca-certificates  # web downloads and the certificates they check
  openssl tinyproxy                     # the download tests' certificate and HTTP proxy
  zlib1g-dev
  libsqlite3-dev  # the SQL connector plug-in
  tcl lua5.4  # the reference interpreters of the script benchmark
  netbase     # service and protocol names ("smtp", "ftp", "tcp")
  microsocks  # the SOCKS 5 peer the socket tests start on loopback
  python3-pyftpdlib  # the FTP server the FTP tests start on loopback (run with /usr/bin/python3)
  zip unzip p7zip-full python3  # archives written and checked by other tools in the archive tests
  libssl-dev  # libcrypto: the digests of the mail client's logins
  python3-aiosmtpd  # the SMTP peer the mail tests start on loopback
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

# The tests start their own proxy: the one the package starts as a service is not wanted.
if [[ " ${missing[*]} " == *" tinyproxy "* && -d /run/systemd/system ]]; then
  "${SUDO[@]}" systemctl disable --now tinyproxy || true
fi
