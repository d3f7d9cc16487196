#!/usr/bin/env bash
# `cmake --install` puts the program, its sample configuration and the
# manual page in place, keeps a configuration that is already there, and the
# installed program works.
#   install.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
. "$(dirname "$0")/common.sh"
build=$1 src=$2
make_scratch

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$scratch/install.log")"
[ -x "$prefix/bin/hakowake" ] || fail "no executable $prefix/bin/hakowake"
cmp -s "$src/hakowake.CFG" "$prefix/bin/hakowake.CFG" || fail "bin/hakowake.CFG is not the sample"
cmp -s "$src/doc/hakowake.1" "$prefix/share/man/man1/hakowake.1" || fail "no manual page in share/man/man1"
MANPAGER=cat man -l "$prefix/share/man/man1/hakowake.1" 2>&1 | grep -q '^NAME' ||
    fail "the installed manual page does not render"

check_usage "$prefix/bin/hakowake" "$build/hakowake"
check_sample_batch "$prefix/bin/hakowake" "$src"
check_sample_sort "$prefix/bin/hakowake" "$src"

# The installed program finds its photo reader where the install put it,
# relative to itself, not beside the program in the build folder.
if [ -f "$build/hakowake-exif.so" ]; then
    [ ! -e "$prefix/bin/hakowake-exif.so" ] || fail "the photo reader went into bin"
    compgen -G "$prefix/lib/*hakowake/hakowake-exif.so" >/dev/null ||
        compgen -G "$prefix/lib/*/hakowake/hakowake-exif.so" >/dev/null ||
        fail "no photo reader below $prefix/lib"
    mkdir -p "$scratch/photos/in"
    printf '\377\330\377\331' >"$scratch/photos/in/A.JPG"
    (cd "$scratch/photos" && "$prefix/bin/hakowake" 'in/*.*' /OETC --dated=%Y \
        --dated-from=taken >"$scratch/photos.out" 2>&1) ||
        fail "--dated-from=taken refused by the installed program: $(cat "$scratch/photos.out")"
fi

# A second install keeps the configuration the user edited; the program and
# the manual page are put in place again.
printf 'head_path = mine\r\n' >"$prefix/bin/hakowake.CFG"
rm "$prefix/share/man/man1/hakowake.1"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    fail "second cmake --install failed: $(cat "$scratch/install.log")"
printf 'head_path = mine\r\n' | cmp -s - "$prefix/bin/hakowake.CFG" ||
    fail "a second install replaced the existing hakowake.CFG"
[ -f "$prefix/share/man/man1/hakowake.1" ] || fail "the second install left out the manual page"

# The same holds below DESTDIR, where packagers install.
dest=$scratch/dest
DESTDIR=$dest cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
    fail "DESTDIR install failed: $(cat "$scratch/install.log")"
cmp -s "$src/hakowake.CFG" "$dest/usr/bin/hakowake.CFG" || fail "no sample configuration below DESTDIR"
printf 'other_path = mine\r\n' >"$dest/usr/bin/hakowake.CFG"
DESTDIR=$dest cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
    fail "second DESTDIR install failed: $(cat "$scratch/install.log")"
printf 'other_path = mine\r\n' | cmp -s - "$dest/usr/bin/hakowake.CFG" ||
    fail "a second DESTDIR install replaced the existing hakowake.CFG"
exit 0
