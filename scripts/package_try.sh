#!/usr/bin/env bash
# Tries a built Brellix package (scripts/package.sh --test runs this):
#
#   scripts/package_try.sh DEB
#
# As root it installs DEB with dpkg, checks the installed commands (on PATH, with their manual
# pages, which must read without a warning), the systemd units, lets
# brellix-setup make a door directory where a call runs over pseudo-terminals (the end-to-end
# test InstalledDoor), and removes the package again, whatever happened. Not as root, or when
# Brellix is installed on this machine already (it is left alone), the same call runs on the
# package unpacked in a scratch directory instead, and installing is skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(readlink -f "$1")
e2e=build/tests/e2e_tests
if [ ! -x "$e2e" ]; then
  echo "package_try.sh: $e2e is missing: build the default preset first" >&2
  exit 1
fi

install=true
if [ "$(id -u)" -ne 0 ]; then
  echo "package_try.sh: not root: dpkg -i and dpkg -r skipped; trying the unpacked package"
  install=false
elif dpkg-query -W -f='${Status}' brellix 2>/dev/null | grep -q ' installed$'; then
  echo "package_try.sh: brellix is installed on this machine: left alone, dpkg -i and dpkg -r"
  echo "skipped; trying the unpacked package"
  install=false
fi

if ! $install; then
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  BRELLIX_SETUP=$root/usr/bin/brellix-setup "$e2e" --gtest_filter='InstalledDoor.*' --gtest_brief=1
  echo "package_try.sh: the unpacked package works"
  exit 0
fi

trap 'dpkg --purge brellix >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb" >/dev/null
dpkg -s brellix | grep -q '^Status: install ok installed'
# Every command a manual page documents is on PATH, and every page reads cleanly as installed.
for command in calldoor brellix-console BELLUP BELLDOWN brellix-setup tunetool tuneplayer; do
  [ "$(command -v "$command")" = "/usr/bin/$command" ] ||
    { echo "package_try.sh: $command is not in /usr/bin" >&2; exit 1; }
done
pages=$(man -w calldoor brellix-console BELLUP BELLDOWN tunetool tuneplayer brellix-setup \
  brellix-tune.5)
man/check_pages.sh $pages
calldoor -h | grep -q '^Usage: calldoor'
calldoor -V | grep -q '^calldoor (Brellix)'
BELLUP --version | grep -q '^BELLUP (Brellix)'
tunetool --version | grep -q '^tunetool (Brellix)'
brellix-setup --help | grep -q '^usage: brellix-setup DIR'
# The telnet units as systemd reads them (systemd need not run), disabled until enabled.
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /usr/lib/systemd/system/brellix-telnet.socket
fi
tunetool info /usr/lib/brellix/SONGC.EXE >/dev/null
tunetool info /usr/share/brellix/dos/SONGC.EXE >/dev/null
BRELLIX_SETUP=/usr/bin/brellix-setup "$e2e" --gtest_filter='InstalledDoor.*' --gtest_brief=1

dpkg -r brellix >/dev/null
trap - EXIT
left=$(ls -d /usr/lib/brellix /usr/share/brellix /usr/bin/brellix-setup /usr/bin/tunetool \
  /usr/bin/calldoor /usr/lib/systemd/system/brellix-telnet.socket \
  /usr/share/man/man1/calldoor.1.gz 2>/dev/null || true)
if [ -n "$left" ] || dpkg-query -W -f='${Status}' brellix 2>/dev/null | grep -q ' installed$'; then
  echo "package_try.sh: dpkg -r left brellix behind: $left" >&2
  exit 1
fi
dpkg --purge brellix >/dev/null 2>&1 || true
echo "package_try.sh: installed, tried and removed cleanly"
