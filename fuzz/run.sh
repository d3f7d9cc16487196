#!/usr/bin/env bash
# Builds the fuzz targets with clang++ (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS seconds.
#   fuzz/run.sh SECONDS [TARGET...]
# Targets: wildcard command_line config archive_scan destinations (all by default).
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
[ ${#targets[@]} -gt 0 ] || targets=(wildcard command_line config archive_scan destinations)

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
  [ -d "${seeds[0]}" ] || seeds=()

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
