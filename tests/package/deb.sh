#!/usr/bin/env bash
# `cpack -G DEB` builds a package with the right metadata and contents; the
# program extracted from it into a scratch root works with the configuration
# it finds beside itself.
#   deb.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
. "$(dirname "$0")/common.sh"
build=$1 src=$2 version=$3
make_scratch

# A folder of its own for every run, so that parallel runs do not meet.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
arch=$(dpkg --print-architecture)
deb=$scratch/out/hakowake_${version}_${arch}.deb
[ -f "$deb" ] || fail "no package $deb: $(ls "$scratch/out")"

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
[ -s "$scratch/libs" ] || fail "ldd found no libraries"
while IFS= read -r lib; do
    owner=$(dpkg -S "$(realpath "$lib")" 2>/dev/null || dpkg -S "$lib" 2>/dev/null ||
            dpkg -S "*/$(basename "$lib")" 2>/dev/null)
    owner=${owner%%:*}
    [ -n "$owner" ] || fail "no package owns $lib"
    [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
        fail "Depends ($depends) lacks $owner, which holds $lib"
done <"$scratch/libs"

dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' >"$scratch/contents"
for entry in "-rwxr-xr-x root/root ./usr/bin/hakowake" \
             "-rw-r--r-- root/root ./usr/bin/hakowake.CFG" \
             "-rw-r--r-- root/root ./usr/share/man/man1/hakowake.1"; do
    grep -qxF -- "$entry" "$scratch/contents" || fail "package lacks $entry: $(cat "$scratch/contents")"
done
# dpkg keeps a configuration the user changed across upgrades.
dpkg-deb -I "$deb" conffiles | grep -qx /usr/bin/hakowake.CFG || fail "hakowake.CFG is not a conffile"

root=$scratch/root
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
cmp -s "$src/hakowake.CFG" "$root/usr/bin/hakowake.CFG" || fail "the packaged configuration is not the sample"
check_usage "$root/usr/bin/hakowake" "$build/hakowake"
check_sample_batch "$root/usr/bin/hakowake" "$src"
check_sample_sort "$root/usr/bin/hakowake" "$src"
exit 0
