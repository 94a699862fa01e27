#!/usr/bin/env bash
# Makes sure the Debian packages that building, testing and the demo need are installed.
# Sourced by the other scripts: `need_packages PKG...` installs what is missing when run as root
# and otherwise stops with the exact apt-get line to run.
set -euo pipefail

# Packages every build needs (beyond g++, CMake and GoogleTest); g++-multilib gives g++ the
# 16-bit (real-mode) target of the DOS programs; Boost (Asio, Beast), OpenSSL, libsodium and
# zlib (the sounds sent compressed) build the web console; Ninja builds the CI scripts' trees.
BUILD_PACKAGES=(libsdl2-dev nasm g++-multilib scdoc libboost-dev libssl-dev libsodium-dev
                zlib1g-dev ninja-build)
# Packages the tests need: the DOS emulator that plays the DOS tune programs, man (the manual
# pages' check), what builds and checks the Debian package, the stock telnet client that a
# test drives in tmux through socat, strace (it holds a door at one system call, so a race
# between two doors is tested as it would fall), systemd for systemd-socket-activate (the
# telnet socket unit's test; systemd need not run), and the web console's browser test:
# Chromium, Node.js (whose npm installs Playwright, web/e2e/package-lock.json) and openssl for
# its test certificate.
TEST_PACKAGES=(dosbox man-db dpkg-dev lintian telnet tmux socat strace systemd chromium nodejs
               openssl)
# Debian's Node.js comes without npm, which is a package of its own there; a Node.js from
# elsewhere brings its own npm, and Debian's would clash with it.
command -v npm >/dev/null || TEST_PACKAGES+=(npm)
# Packages the fuzz build needs: clang with libFuzzer and the sanitizer runtimes.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# Packages the demo needs.
DEMO_PACKAGES=(tmux picocom socat)

need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing ${missing[*]} ..."
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Run this first, then try again:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}
