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
for command in calldoor brellix-console brellix-web BELLUP BELLDOWN brellix-setup tunetool \
  tuneplayer; do
  [ "$(command -v "$command")" = "/usr/bin/$command" ] ||
    { echo "package_try.sh: $command is not in /usr/bin" >&2; exit 1; }
done
pages=$(man -w calldoor brellix-console brellix-web BELLUP BELLDOWN tunetool tuneplayer \
  brellix-setup brellix-tune.5)
man/check_pages.sh $pages
calldoor -h | grep -q '^Usage: calldoor'
calldoor -V | grep -q '^calldoor (Brellix)'
BELLUP --version | grep -q '^BELLUP (Brellix)'
tunetool --version | grep -q '^tunetool (Brellix)'
brellix-setup --help | grep -q '^usage: brellix-setup DIR'
# The units as systemd reads them (systemd need not run), disabled until enabled: no word from
# systemd-analyze, their programs there.
if command -v systemd-analyze >/dev/null; then
  said=$(systemd-analyze verify /usr/lib/systemd/system/brellix-telnet.socket \
    /usr/lib/systemd/system/brellix-telnet@.service /usr/lib/systemd/system/brellix-web.service 2>&1)
  [ -z "$said" ] || { echo "$said"; echo "package_try.sh: the units do not verify" >&2; exit 1; }
fi
# The units' account and group, and its door directory: owned by it, mode 2770.
getent passwd brellix >/dev/null && getent group brellix >/dev/null ||
  { echo "package_try.sh: the account brellix was not made" >&2; exit 1; }
[ "$(stat -c '%U:%G %a' /var/lib/brellix)" = "brellix:brellix 2770" ] ||
  { echo "package_try.sh: /var/lib/brellix is $(stat -c '%U:%G %a' /var/lib/brellix)" >&2; exit 1; }
brellix-web --version | grep -q '^brellix-web (Brellix)'
# README's systemd recipe: root makes the units' door directory for their account; root without
# an account is refused and told the command.
brellix-setup --owner brellix /var/lib/brellix >/dev/null
[ "$(stat -c '%U:%G' /var/lib/brellix/PAGE.DAT /var/lib/brellix/nodes/line1.sys | sort -u)" = \
  "brellix:brellix" ] || { echo "package_try.sh: brellix-setup --owner brellix gave its files away" >&2; exit 1; }
if brellix-setup "$(mktemp -u)" 2>/dev/null; then
  echo "package_try.sh: brellix-setup as root made a directory without --owner" >&2
  exit 1
fi
brellix-setup --version | grep -q '^brellix-setup (Brellix)'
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
[ -d /var/lib/brellix ] || { echo "package_try.sh: dpkg -r removed /var/lib/brellix" >&2; exit 1; }
dpkg --purge brellix >/dev/null
if [ -e /var/lib/brellix ]; then
  echo "package_try.sh: dpkg --purge left /var/lib/brellix" >&2
  exit 1
fi
echo "package_try.sh: installed, tried, removed and purged cleanly"
