#!/usr/bin/env bash
# Builds the Debian package build-package/brellix_VERSION_ARCH.deb (VERSION is the CMake
# project's): the programs in /usr/lib/brellix, the DOS images and the sample files in
# /usr/share/brellix, the manual pages, links in /usr/bin to every command a manual page names,
# the telnet and web console units in /usr/lib/systemd/system and the account they run as
# (sysusers.d, made by postinst with /var/lib/brellix; purge removes that directory). The package's
# dependencies are computed by dpkg-shlibdeps from the programs; SDL2, which the programs load
# only to sound, is recommended.
#
#   scripts/package.sh          build the package
#   scripts/package.sh --test   build it, check it with lintian, and try it: as root it is
#                               installed with dpkg, brellix-setup makes a door directory where
#                               a call runs over a pseudo-terminal, and it is removed again;
#                               otherwise the same runs on the package unpacked in a scratch root
#
# BRELLIX_MAINTAINER sets the package's Maintainer field.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
test_it=false
case "${1:-}" in
  "") ;;
  --test) test_it=true ;;
  *) echo "usage: scripts/package.sh [--test]" >&2; exit 2 ;;
esac
need_packages "${BUILD_PACKAGES[@]}" dpkg-dev
$test_it && need_packages lintian

maintainer=${BRELLIX_MAINTAINER:-Brellix developers <brellix@example.org>}
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
build=$PWD/build
out=$PWD/build-package
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

# The package is laid out from the default build's tree (the one the tests run), built here if
# it is not already: its optimised programs carry Debian's hardening flags (CMakeLists.txt), and
# `cmake --install --strip` strips them, the tune programs being joined to a stripped player.
echo "== build what the package holds ($build)"
cmake --preset default >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
targets=(calldoor BELLUP BELLDOWN tuneplayer tune_programs stripped_tune_programs
         dos_tune_programs tunetool brellix-setup man_pages)
# Programs only some builds have: the SysOp console, the DOS door and switches (g++-multilib).
# CMake lists every target's directory in the tree, whatever its generator.
for target in brellix-console brellix-web dos_program_CALLDOOR dos_program_BELLUP dos_program_BELLDOWN; do
  if grep -q "/CMakeFiles/$target\.dir\$" "$build/CMakeFiles/TargetDirectories.txt"; then
    targets+=("$target")
  fi
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}" >/dev/null

echo "== lay out the package"
stage=$out/stage
rm -rf "$stage"
mkdir -p "$out"
lib=$stage/usr/lib/brellix
share=$stage/usr/share/brellix
cmake --install "$build" --prefix "$lib" --strip >/dev/null
# Without the compiler's notes, as Debian strips its programs; the tune programs (a stripped
# player with its tune appended, which strip would cut off) are built so already.
while IFS= read -r -d '' file; do
  case "$(basename "$file")" in SONG?.EXE) continue ;; esac
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] &&
    strip --remove-section=.comment --remove-section=.note "$file"
done < <(find "$lib" -type f -print0)
mkdir -p "$share" "$stage/usr/share/doc/brellix" "$stage/usr/bin"
mv "$lib/dos" "$lib/examples" "$share/"
mv "$lib/man" "$stage/usr/share/man"
find "$stage/usr/share/man" -type f -exec gzip -9n {} +
for link in $(find "$stage/usr/share/man" -type l); do
  target=$(readlink "$link")
  rm "$link"
  ln -s "$target.gz" "$link.gz"
done
ln -s ../lib/brellix/tools/brellix-setup "$stage/usr/bin/brellix-setup"
ln -s ../lib/brellix/tools/tunetool "$stage/usr/bin/tunetool"
ln -s ../lib/brellix/tools/tuneplayer "$stage/usr/bin/tuneplayer"
# The commands a SysOp types, each documented by its manual page.
for command in calldoor brellix-console brellix-web BELLUP BELLDOWN; do
  [ -e "$lib/$command" ] && ln -s "../lib/brellix/$command" "$stage/usr/bin/$command"
done
# The telnet socket units and the web console's, disabled until the SysOp enables them, and the
# account they run as (made at install by the maintainer scripts, which also make its
# directory /var/lib/brellix; purge removes that directory).
install -d "$stage/usr/lib/systemd/system"
install -m 0644 packaging/systemd/brellix-telnet.socket packaging/systemd/brellix-telnet@.service \
  "$stage/usr/lib/systemd/system/"
if [ -x "$lib/brellix-web" ]; then
  install -m 0644 packaging/systemd/brellix-web.service "$stage/usr/lib/systemd/system/"
fi
install -D -m 0644 packaging/sysusers.conf "$stage/usr/lib/sysusers.d/brellix.conf"
install -D -m 0644 packaging/lintian-overrides "$stage/usr/share/lintian/overrides/brellix"
install -m 0644 packaging/copyright "$stage/usr/share/doc/brellix/copyright"
install -m 0644 README.md "$stage/usr/share/doc/brellix/README.md"
sed -e "s/@VERSION@/$version/" -e "s/@MAINTAINER@/$maintainer/" \
  -e "s/@COMMIT@/$(git rev-parse --short HEAD 2>/dev/null || echo unknown)/" \
  -e "s/@DATE@/$(date -R -u -d "@$SOURCE_DATE_EPOCH")/" packaging/changelog.in |
  gzip -9n >"$stage/usr/share/doc/brellix/changelog.gz"
chmod -R u+rwX,go+rX,go-w "$stage"

# The dependencies of every program (ELF files), as dpkg-shlibdeps finds them.
elves=()
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] && elves+=("$file")
done < <(find "$lib" -type f -print0)
shlibs=$(mktemp -d)
mkdir -p "$shlibs/debian"
touch "$shlibs/debian/control"
depends=$(cd "$shlibs" && dpkg-shlibdeps -O "${elves[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
rm -rf "$shlibs"
[ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$stage/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@MAINTAINER@/$maintainer/" \
  -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" packaging/control.in >"$stage/DEBIAN/control"
(cd "$stage" && find usr $([ -d lib ] && echo lib) -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
install -m 0755 packaging/postinst packaging/postrm "$stage/DEBIAN/"
deb=$out/brellix_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "built $deb"
echo "Depends: $depends"
$test_it || exit 0

# Every tag lintian shows, down to the pedantic and experimental ones, has an override that says
# why (packaging/lintian-overrides) or fails the check.
echo "== lintian"
tags=$(lintian -I -E --pedantic --tag-display-limit 0 "$deb" 2>/dev/null | grep -E '^[EWIPXC]: ' || true)
if [ -n "$tags" ]; then
  echo "$tags"
  echo "package.sh: lintian shows the tags above (mend them or override them with a reason)" >&2
  exit 1
fi

echo "== try it"
exec scripts/package_try.sh "$deb"
