#!/usr/bin/env bash
# dpkg installs the package into a scratch root (its own database there, the
# machine's untouched); the program, run inside that root the way the system
# runs it, reads /etc/hakowake.CFG through the link beside itself, and
# --help names that file. An edited
# /etc/hakowake.CFG survives a reinstall and an upgrade, and the program reads
# the edited file. Needs root, for dpkg and for the root's own /proc.
#   deb_upgrade.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail
. "$(dirname "$0")/common.sh"
build=$1 src=$2 version=$3
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: dpkg into a scratch root needs root"
    exit 77
fi
make_scratch
build_deb "$build" "$version"

# The scratch folder is the root: the sample runs in $scratch/run are its /run.
root=$scratch
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/proc" "$root/run" &&
    touch "$root/var/lib/dpkg/status" || fail "cannot lay out the scratch root"
# Its database holds no C library: the libraries come from the machine below.
install_deb() {
    dpkg --root="$root" --log="$scratch/dpkg.log" --force-depends -i "$1" >"$scratch/dpkg.out" 2>&1 ||
        fail "dpkg -i $1 failed: $(cat "$scratch/dpkg.out")"
    [ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Status} ${Version}' hakowake)" = \
      "install ok installed $2" ] || fail "hakowake $2 is not installed in the scratch root"
    ls "$root/etc" | grep -q dpkg && fail "dpkg left a file beside the configuration: $(ls "$root/etc")"
    [ "$(readlink "$root/usr/bin/hakowake.CFG")" = /etc/hakowake.CFG ] ||
        fail "usr/bin/hakowake.CFG is not a link to /etc/hakowake.CFG"
}
install_deb "$deb" "$version"
cmp -s "$src/hakowake.CFG" "$root/etc/hakowake.CFG" || fail "the installed configuration is not the sample"

# What the packages it depends on give the program, from the machine: the
# shared libraries, and libc6's converter for code page 932.
ldd "$root/usr/bin/hakowake" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' \
    >"$scratch/libs"
gconv=$(dirname "$(dpkg -L libc6 | grep -m 1 '/gconv/CP932\.so$')") || fail "libc6 has no CP932 converter"
printf '%s\n' "$gconv"/CP932.so "$gconv"/gconv-modules* >>"$scratch/libs"
while IFS= read -r lib; do
    mkdir -p "$root$(dirname "$lib")" && cp -rL "$lib" "$root$lib" || fail "cannot copy $lib into the root"
done <"$scratch/libs"

# Started by name from PATH, so only /proc/self/exe tells the program where
# it is; its current folder is the root's /run, that is $scratch/run.
installed=$scratch/installed-hakowake
cat >"$installed" <<RUNNER
#!/bin/sh
PATH=/usr/bin exec $(command -v unshare) --mount --propagation private --root="$root" --wd=/run \
    --mount-proc=/proc hakowake "\$@"
RUNNER
chmod +x "$installed"
check_usage "$installed" "$build/hakowake"
check_sample_batch "$installed" "$src"
check_sample_sort "$installed" "$src"
# --help names the file to edit, not the link beside the program.
help_config=$("$installed" --help | tr -d '\r' | sed -n 's/^Configuration: //p')
[ "$help_config" = /etc/hakowake.CFG ] || fail "--help names the configuration as: $help_config"

# The head path the program reads, from its own listing.
read_head_path() {
    mkdir -p "$scratch/run" && (cd "$scratch/run" && "$installed" /L | head -n 1 | tr -d '\r')
}
edited=$(printf '; mine\r\nhead_path = edited\r\nother_path = edited/ETC\r\nA:.DOC = DOC\r\n')
printf '%s' "$edited" >"$root/etc/hakowake.CFG"
[ "$(read_head_path)" = 'head_path    = [edited]' ] ||
    fail "the program does not read the edited /etc/hakowake.CFG: $(read_head_path)"

# A reinstall, then an upgrade to a later version of the same contents.
install_deb "$deb" "$version"
printf '%s' "$edited" | cmp -s - "$root/etc/hakowake.CFG" || fail "a reinstall replaced the edited configuration"
dpkg-deb -R "$deb" "$scratch/next" || fail "dpkg-deb -R failed"
sed -i "s/^Version: .*/Version: $version+1/" "$scratch/next/DEBIAN/control"
dpkg-deb -b "$scratch/next" "$scratch/next.deb" >/dev/null || fail "dpkg-deb -b failed"
install_deb "$scratch/next.deb" "$version+1"
printf '%s' "$edited" | cmp -s - "$root/etc/hakowake.CFG" || fail "an upgrade replaced the edited configuration"
[ "$(read_head_path)" = 'head_path    = [edited]' ] ||
    fail "after the upgrade the program does not read the edited file: $(read_head_path)"
exit 0
