#!/usr/bin/env bash
# Builds the fuzz targets with clang++ (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS seconds.
#   fuzz/run.sh SECONDS [TARGET...]
# Targets: wildcard command_line config archive_scan destinations archive_library
# (all by default).
# Every input under tests/fuzz-regressions/TARGET/ is replayed first. New
# inputs gather in build/fuzz/corpus/TARGET, findings in build/fuzz/findings/TARGET,
# the output of each run in build/fuzz/logs/TARGET.log. Ends with status 1 when
# any target finds something or fails to run. FUZZ_BUILD names another build
# folder than build/fuzz (for long runs beside the bounded ones).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(wildcard command_line config archive_scan destinations archive_library)

out=${FUZZ_BUILD:-build/fuzz}
cmake -S fuzz -B "$out" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

# The archive seeds are the real archives of the shared corpus, copied into
# the build folder at run time.
corpus_dir=$root/../shared/lzh-corpus
seed_archives=$out/seeds/archive_scan
if [ ! -d "$seed_archives" ] && [ -d "$corpus_dir" ]; then
  mkdir -p "$seed_archives"
  find "$corpus_dir" -type f \( -iname '*.lzh' -o -iname '*.lzs' -o -iname '*.pma' \) -print0 |
    while IFS= read -r -d '' f; do
      cp "$f" "$seed_archives/$(printf '%s' "${f#"$corpus_dir"/}" | tr '/' '_')"
    done
fi

# The seeds of --archives: small archives of every format the real archivers
# write, each behind the byte that names its format (the order of the
# target's table).
seed_library=$out/seeds/archive_library
if [ ! -d "$seed_library" ]; then
  stage=$(mktemp -d)
  mkdir -p "$stage/in/docs" "$seed_library"
  printf 'manual' >"$stage/in/docs/MANUAL.DOC"
  printf 'int main;' >"$stage/in/MAIN.C"
  printf 'me' >"$stage/in/READ.ME"
  (
    cd "$stage/in"
    zip -q -X -r ../a.zip . || true
    7z a -bso0 -bsp0 ../a.7z . >/dev/null || true
    genisoimage -quiet -R -J -o ../a.iso . 2>/dev/null || true
    bsdtar -cf ../a.tar . && bsdtar -czf ../a.tgz . && bsdtar -cjf ../a.tbz2 . &&
      bsdtar -cJf ../a.txz . && bsdtar --zstd -cf ../a.tzst . || true
  )
  seed() { [ -f "$stage/$2" ] && { printf "\\x$1"; cat "$stage/$2"; } >"$seed_library/$2"; }
  seed 00 a.zip; seed 01 a.7z; seed 04 a.iso; seed 05 a.tar; seed 06 a.tgz
  seed 07 a.tbz2; seed 08 a.txz; seed 09 a.tzst
  rm -rf "$stage"
fi

base_asan_options=${ASAN_OPTIONS:+$ASAN_OPTIONS:}
status=0
for t in "${targets[@]}"; do
  exe=$out/fuzz_$t
  mkdir -p "$out/corpus/$t" "$out/findings/$t" "$out/logs"
  log=$out/logs/$t.log
  max_len=4096
  seeds=(fuzz/seeds/$t)
  if [ "$t" = archive_scan ]; then
    max_len=65536
    seeds=("$seed_archives")
  fi
  if [ "$t" = archive_library ]; then
    max_len=65536
    # libarchive's own test archives (RAR, cab, 7z), a xar and a few records
    # of the reader's pipe, beside the archives made above.
    seeds=("$seed_library" fuzz/seeds/archive_library)
  fi
  [ -d "${seeds[0]}" ] || seeds=()

  # The archive reader runs in a child whose memory ceiling (256 MB) refuses
  # what libarchive asks beyond it, and libarchive takes the null it gets
  # then: the same ceiling here, as the largest allocation, with the null.
  allocator="allocator_may_return_null=0"
  [ "$t" = archive_library ] && allocator="allocator_may_return_null=1:max_allocation_size_mb=256"
  export ASAN_OPTIONS="${base_asan_options}$allocator"

  regressions=()
  if [ -d "tests/fuzz-regressions/$t" ]; then
    while IFS= read -r -d '' f; do regressions+=("$f"); done \
      < <(find "tests/fuzz-regressions/$t" -type f -print0 | sort -z)
  fi
  if [ ${#regressions[@]} -gt 0 ] && ! "$exe" "${regressions[@]}" >"$log.replay" 2>&1; then
    echo "fuzz $t: a regression input fails again (see $log.replay)"
    status=1
    continue
  fi

  if "$exe" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$out/findings/$t/" \
       "$out/corpus/$t" "${seeds[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz $t: ${runs:-?} executions in ${seconds} s, ${#regressions[@]} regression inputs replayed, no finding"
  else
    echo "fuzz $t: FINDING (see $log and $out/findings/$t/)"
    tail -40 "$log"
    status=1
  fi
done
exit $status
