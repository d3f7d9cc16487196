#!/usr/bin/env bash
# Builds and runs every test: a release build and a build with AddressSanitizer
# and UndefinedBehaviorSanitizer, each through CTest; then every fuzz target
# for a bounded time (FUZZ_SECONDS each, 20 by default; fuzz/run.sh runs longer);
# then the Windows build, cross-compiled with MinGW-w64, whose tests run under wine.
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
if [ ${#packages[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}"
fi

jobs=$(nproc)
for variant in release asan; do
  dir=build/$variant
  if [ "$variant" = asan ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DHAKOWAKE_SANITIZE=ON >/dev/null
  else
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$dir" -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" -j"$jobs" --output-on-failure
done

# The Debian package, from the release build.
cpack -G DEB --config build/release/CPackConfig.cmake -B build/release/package >/dev/null
ls build/release/package/*.deb

# Fuzzing, bounded: each target replays its regression inputs, then runs
# FUZZ_SECONDS with AddressSanitizer and UndefinedBehaviorSanitizer.
bash fuzz/run.sh "${FUZZ_SECONDS:-20}"

# The Windows build. Its tests run under wine (the toolchain file sets the
# emulator) in a fresh prefix inside the build folder. The prefix is made once,
# before the build lists the tests and before they run side by side.
dir=build/windows
started=$(date +%s)
rm -rf "$dir/wineprefix"
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
export WINEPREFIX="$PWD/$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY=
/usr/lib/wine/wine64 wineboot --init
/usr/lib/wine/wineserver -w
cmake --build "$dir" -j"$jobs"
status=0
ctest --test-dir "$dir" -j"$jobs" --output-on-failure || status=$?
# The prefix's server ends on its own once idle; wait for it.
/usr/lib/wine/wineserver -w
echo "Windows build and tests under wine: $(( $(date +%s) - started )) s"
exit $status
