#!/usr/bin/env bash
# `cpack -G DEB` builds a package with the right metadata and exactly the
# Debian layout: the configuration as the conffile /etc/hakowake.CFG, linked
# beside the program; the manual page and changelog compressed reproducibly;
# the copyright file and the lintian overrides. The extracted program runs.
#   deb.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
. "$(dirname "$0")/common.sh"
build=$1 src=$2 version=$3
make_scratch
build_deb "$build" "$version"
arch=$(dpkg --print-architecture)

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = hakowake ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ "$(field Description | head -n 1)" == *"LZH archives"* ]] || fail "Description: $(field Description)"
[ "$(field Description | wc -l)" -ge 2 ] || fail "Description has no long text"

# Every shared library the program needs comes from a package it depends on.
depends=$(field Depends)
ldd "$build/hakowake" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' >"$scratch/libs"
# The photo reader module (--dated-from=taken) is loaded by the program, so
# the libraries it names are needed too (theirs come with their packages).
module=$build/hakowake-exif.so
if [ -f "$module" ]; then
    needed=$(objdump -p "$module" | awk '$1 == "NEEDED" { print $2 }')
    ldd "$module" | awk -v needed=" $(echo $needed) " \
        '$2 == "=>" && $3 ~ /^\// && index(needed, " " $1 " ") { print $3 }' >>"$scratch/libs"
fi
[ -s "$scratch/libs" ] || fail "ldd found no libraries"
while IFS= read -r lib; do
    owner=$(dpkg -S "$(realpath "$lib")" 2>/dev/null || dpkg -S "$lib" 2>/dev/null ||
            dpkg -S "*/$(basename "$lib")" 2>/dev/null)
    owner=${owner%%:*}
    [ -n "$owner" ] || fail "no package owns $lib"
    [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
        fail "Depends ($depends) lacks $owner, which holds $lib"
done <"$scratch/libs"

# Every entry of the package, with its mode and owner, and nothing else.
dpkg-deb -c "$deb" | awk '{ $3 = $4 = $5 = ""; print }' | tr -s ' ' | LC_ALL=C sort >"$scratch/contents"
{
cat <<'LIST'
drwxr-xr-x root/root ./etc/
-rw-r--r-- root/root ./etc/hakowake.CFG
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/hakowake
lrwxrwxrwx root/root ./usr/bin/hakowake.CFG -> /etc/hakowake.CFG
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/systemd/
drwxr-xr-x root/root ./usr/lib/systemd/user/
-rw-r--r-- root/root ./usr/lib/systemd/user/hakowake-watch@.service
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/hakowake/
-rw-r--r-- root/root ./usr/share/doc/hakowake/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/hakowake/copyright
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/hakowake
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/hakowake.1.gz
LIST
if [ -f "$module" ]; then
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    printf '%s\n' "drwxr-xr-x root/root ./usr/lib/$multiarch/" \
        "drwxr-xr-x root/root ./usr/lib/$multiarch/hakowake/" \
        "-rw-r--r-- root/root ./usr/lib/$multiarch/hakowake/hakowake-exif.so"
fi
} | LC_ALL=C sort | diff - "$scratch/contents" >"$scratch/contents.diff" ||
    fail "package contents differ (expected <, packaged >): $(cat "$scratch/contents.diff")"
# dpkg keeps a configuration the user changed across upgrades.
[ "$(dpkg-deb -I "$deb" conffiles)" = /etc/hakowake.CFG ] ||
    fail "conffiles: $(dpkg-deb -I "$deb" conffiles)"

root=$scratch/root
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
cmp -s "$src/hakowake.CFG" "$root/etc/hakowake.CFG" || fail "the packaged configuration is not the sample"
# Compressed without name or time, so the bytes are those of `gzip -9n`.
debian=$src/cmake/debian
gzip -9 -n -c "$src/doc/hakowake.1" | cmp -s - "$root/usr/share/man/man1/hakowake.1.gz" ||
    fail "the manual page is not the page compressed with gzip -9n"
gzip -9 -n -c "$debian/changelog" | cmp -s - "$root/usr/share/doc/hakowake/changelog.gz" ||
    fail "changelog.gz is not the changelog compressed with gzip -9n"
zcat "$root/usr/share/doc/hakowake/changelog.gz" >"$scratch/changelog"
[ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's latest version is not $version"
cmp -s "$debian/copyright" "$root/usr/share/doc/hakowake/copyright" || fail "the copyright file differs"
cmp -s "$debian/lintian-overrides" "$root/usr/share/lintian/overrides/hakowake" ||
    fail "the lintian overrides differ"
cmp -s "$src/systemd/hakowake-watch@.service" "$root/usr/lib/systemd/user/hakowake-watch@.service" ||
    fail "the packaged user unit is not systemd/hakowake-watch@.service"
# The unit the documentation gives is the one the package ships, word for word.
awk '/^```ini$/ { on = 1; next } /^```$/ { on = 0 } on' "$src/doc/extensions.md" >"$scratch/doc.unit"
cmp -s "$src/systemd/hakowake-watch@.service" "$scratch/doc.unit" ||
    fail "the unit in doc/extensions.md differs from systemd/hakowake-watch@.service: $(diff "$src/systemd/hakowake-watch@.service" "$scratch/doc.unit")"
check_usage "$root/usr/bin/hakowake" "$build/hakowake"
exit 0
