#!/usr/bin/env bash
# Builds and runs every test: a release build and a build with AddressSanitizer
# and UndefinedBehaviorSanitizer, each through CTest; a ThreadSanitizer build
# over the tests where workers run; then every fuzz target
# for a bounded time (FUZZ_SECONDS each, 20 by default; fuzz/run.sh runs longer),
# while every other build type is compiled with GCC and Clang; then the Windows
# build, cross-compiled with MinGW-w64, whose tests run under wine. Warnings are
# errors in every build of the program and its tests (not in the fuzz targets').
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian packages the tests use, installed when missing.
packages=()
command -v cmake >/dev/null || packages+=(cmake)
command -v g++ >/dev/null || packages+=(g++)
[ -f /usr/include/gtest/gtest.h ] || packages+=(libgtest-dev)
[ -f /usr/src/googletest/CMakeLists.txt ] || packages+=(googletest)
command -v lhasa >/dev/null || packages+=(lhasa)
command -v clang++ >/dev/null || packages+=(clang)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
  packages+=(libclang-rt-14-dev)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || packages+=(g++-mingw-w64-x86-64-posix)
[ -x /usr/lib/wine/wine64 ] || packages+=(wine64)
# The manual page and Debian package tests.
command -v groff >/dev/null || packages+=(groff-base)
command -v man >/dev/null || packages+=(man-db)
command -v dpkg-shlibdeps >/dev/null || packages+=(dpkg-dev)
command -v file >/dev/null || packages+=(file)
command -v lintian >/dev/null || packages+=(lintian)
# --archives: libarchive, and the archivers its tests and benchmark make archives with.
[ -f /usr/include/archive.h ] || packages+=(libarchive-dev)
# The confined archive reader's filter of system calls.
[ -f /usr/include/seccomp.h ] || packages+=(libseccomp-dev)
command -v bsdtar >/dev/null || packages+=(libarchive-tools)
command -v zip >/dev/null || packages+=(zip)
command -v 7z >/dev/null || packages+=(p7zip-full)
command -v genisoimage >/dev/null || packages+=(genisoimage)
command -v xz >/dev/null || packages+=(xz-utils)
command -v zstd >/dev/null || packages+=(zstd)
command -v bzip2 >/dev/null || packages+=(bzip2)
# --content: libmagic, its database and the system's MIME table; strace
# shows which files a run opens.
[ -f /usr/include/magic.h ] || packages+=(libmagic-dev)
[ -f /usr/share/misc/magic.mgc ] || [ -f /usr/lib/file/magic.mgc ] || packages+=(libmagic-mgc)
[ -f /etc/mime.types ] || packages+=(media-types)
command -v strace >/dev/null || packages+=(strace)
# --dated-from=taken: exiv2, which the photo reader module links.
[ -f /usr/include/exiv2/exiv2.hpp ] || packages+=(libexiv2-dev)
command -v pkg-config >/dev/null || packages+=(pkg-config)
# The stacks of a case that hangs.
command -v gdb >/dev/null || packages+=(gdb)
command -v pkill >/dev/null || packages+=(procps)
# Two views of one folder, through a FUSE bind.
command -v bindfs >/dev/null || packages+=(bindfs)
# Sticks and cards mounted for real: exFAT through FUSE on a loop device, FAT
# through fusefat on an image; strace to widen a race by hand.
command -v mount.exfat-fuse >/dev/null || packages+=(exfat-fuse)
command -v mkfs.exfat >/dev/null || packages+=(exfatprogs)
command -v fusefat >/dev/null || packages+=(fusefat)
command -v mkfs.fat >/dev/null || packages+=(dosfstools)
command -v strace >/dev/null || packages+=(strace)
if [ ${#packages[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}"
fi

jobs=$(nproc)
# A case that hangs fails after half an hour, by name, rather than holding up
# the whole run; the slowest take a few minutes under ThreadSanitizer.
case_limit=1800
stuck_after=900

# True when process $1 descends from process $2.
descends_from() {
  local p=$1
  while [ -n "$p" ] && [ "$p" -gt 1 ]; do
    [ "$p" = "$2" ] && return 0
    p=$(ps -o ppid= -p "$p" 2>/dev/null | tr -d ' ')
  done
  return 1
}

# Writes to the log, once each, the stacks of the threads of every test
# process under CTest's process $1 (a test program, a child it forked, the
# program under test) still running after stuck_after seconds: a case that
# hangs says where it hangs before its time limit ends it. Processes of any
# other run on the machine are left alone.
show_stuck() {
  local tests=$1 shown=" " pid age
  trap 'exit 0' TERM
  while sleep 60; do
    while read -r pid age; do
      [ "$age" -ge "$stuck_after" ] || continue
      case $shown in *" $pid "*) continue ;; esac
      descends_from "$pid" "$tests" || continue
      shown+="$pid "
      echo "=== still running after $age s: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null || true)"
      gdb -nx -batch -p "$pid" -ex 'thread apply all bt' </dev/null 2>/dev/null || echo "(no stacks)"
    done < <(ps -eo pid=,etimes=,args= |
             awk '$3 ~ /\/(unit|program)_tests$/ || $3 ~ /\/bin\/(hakowake|prog)$/ { print $1, $2 }')
  done
}

# The cases of one build, side by side through CTest, watched for stuck ones.
run_cases() {
  local status=0 tests watcher
  ctest --test-dir "$1" -j"$jobs" --timeout "$case_limit" --output-on-failure &
  tests=$!
  # Its own error stream is not the log's: the shell there would say
  # "Terminated" when its sleep is ended below.
  show_stuck "$tests" 2>/dev/null &
  watcher=$!
  wait "$tests" || status=$?
  pkill -P "$watcher" sleep 2>/dev/null || true
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  return "$status"
}

for variant in release asan; do
  dir=build/$variant
  if [ "$variant" = asan ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DHAKOWAKE_SANITIZE=ON -DHAKOWAKE_WERROR=ON >/dev/null
  else
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHAKOWAKE_WERROR=ON >/dev/null
  fi
  cmake --build "$dir" -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_cases "$dir"
done

# ThreadSanitizer over every test, side by side through CTest: the workers of
# --jobs run in the test process (their own tests, the fault matrix, the
# stress case) and in the built program (every whole-program test).
dir=build/tsan
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DHAKOWAKE_SANITIZE_THREAD=ON -DHAKOWAKE_WERROR=ON >/dev/null
cmake --build "$dir" -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_cases "$dir"

# The Debian package, from the release build.
cpack -G DEB --config build/release/CPackConfig.cmake -B build/release/package >/dev/null
ls build/release/package/*.deb

# Every build type with both compilers, tests included, compiled but not run:
# the builds above cover GCC RelWithDebInfo (and Debug, with the sanitizers).
# They run beside the fuzz targets, which keep one core busy each in turn.
compile_build_types() {
  local compiler type dir
  for compiler in g++ clang++; do
    for type in Debug Release RelWithDebInfo MinSizeRel; do
      [ "$compiler:$type" = g++:RelWithDebInfo ] && continue
      dir=build/types/$compiler-$type
      if cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE="$type" \
           -DHAKOWAKE_WERROR=ON >"$dir.log" 2>&1 &&
         cmake --build "$dir" -j"$jobs" >>"$dir.log" 2>&1; then
        echo "build $compiler $type: compiled"
      else
        echo "build $compiler $type: FAILED"
        grep -E -m 40 -A 3 'error|Error' "$dir.log" || tail -40 "$dir.log"
        return 1
      fi
    done
  done
}
mkdir -p build/types
compile_build_types >build/types/summary.log 2>&1 &
types_pid=$!

# Fuzzing, bounded: each target replays its regression inputs, then runs
# FUZZ_SECONDS with AddressSanitizer and UndefinedBehaviorSanitizer.
fuzz_status=0
bash fuzz/run.sh "${FUZZ_SECONDS:-20}" || fuzz_status=$?
types_status=0
wait "$types_pid" || types_status=$?
cat build/types/summary.log
[ "$fuzz_status" -eq 0 ] && [ "$types_status" -eq 0 ] || exit 1

# The Windows build. Its tests run under wine (the toolchain file sets the
# emulator) in a fresh prefix inside the build folder. The prefix is made once,
# before the build lists the tests and before they run side by side.
dir=build/windows
started=$(date +%s)
rm -rf "$dir/wineprefix"
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHAKOWAKE_WERROR=ON >/dev/null
export WINEPREFIX="$PWD/$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY=
/usr/lib/wine/wine64 wineboot --init
/usr/lib/wine/wineserver -w
# One server for the whole build and its tests, its services started before
# the first test: a server that starts, or ends when idle, while many
# programs start side by side is where wine fails to start one.
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 cmd /c exit
cmake --build "$dir" -j"$jobs"
status=0
run_cases "$dir" || status=$?
/usr/lib/wine/wineserver -k || true
/usr/lib/wine/wineserver -w
echo "Windows build and tests under wine: $(( $(date +%s) - started )) s"
exit $status
