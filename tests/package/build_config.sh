#!/usr/bin/env bash
# A build puts the sample configuration beside the program only when none is
# there: the user's edited file survives a reconfigure, a relink and a plain
# rebuild, whatever its time; a removed one comes back as the sample.
#   build_config.sh SOURCE_DIR GENERATOR CXX_COMPILER
set -uo pipefail
. "$(dirname "$0")/common.sh"
src=$1 generator=$2 compiler=$3
make_scratch

build=$scratch/build
configure() {
    cmake -S "$src" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
        -DHAKOWAKE_TESTS=OFF >>"$scratch/log" 2>&1 || fail "configure failed: $(cat "$scratch/log")"
}
build() {
    cmake --build "$build" -j2 >>"$scratch/log" 2>&1 || fail "build failed: $(cat "$scratch/log")"
}
# The program's own listing of head_path, so the check is what it reads.
head_path() {
    (cd "$scratch" && "$build/hakowake" /L | head -n 1 | tr -d '\r')
}

configure
build
cfg=$build/hakowake.CFG
cmp -s "$src/hakowake.CFG" "$cfg" || fail "the first build did not put the sample beside the program"
[ "$(head_path)" = 'head_path    = [sorted]' ] || fail "the sample is not what the program reads: $(head_path)"

mine=$(printf '; my rules\r\nhead_path = mine\r\nother_path = mine/ETC\r\nA:.DOC = DOC\r\n')
printf '%s' "$mine" >"$cfg"
# Older than the sample, so that a copy by time would replace it.
touch -d '2001-02-03 04:05:06' "$cfg"
configure
printf '%s' "$mine" | cmp -s - "$cfg" || fail "a reconfigure replaced the edited configuration"
rm -f "$build/hakowake"
build
[ -x "$build/hakowake" ] || fail "the rebuild made no program"
printf '%s' "$mine" | cmp -s - "$cfg" || fail "a relink replaced the edited configuration"
build
printf '%s' "$mine" | cmp -s - "$cfg" || fail "a rebuild replaced the edited configuration"
[ "$(head_path)" = 'head_path    = [mine]' ] || fail "the program does not read the edited file: $(head_path)"

rm "$cfg"
build
cmp -s "$src/hakowake.CFG" "$cfg" || fail "a build after removing the configuration did not bring back the sample"
exit 0
