#!/usr/bin/env bash
# The Windows program on a real console, under wine: the console shows its
# code page 932 output as Japanese text for the run, and has its own code page
# back afterwards. A pseudo-terminal gives wine its console; a probe reports
# the console's output code page before and after the program.
# Arguments: the emulator (a CMake list), hakowake.exe and the probe.
set -euo pipefail
IFS=';' read -ra emulator <<< "$1"
exe="Z:${2//\//\\}"
probe="Z:${3//\//\\}"
command=$(printf '%q ' "${emulator[@]}" cmd /c "$probe & $exe & $probe")
shown=$(timeout 120 script -qec "$command" /dev/null </dev/null |
  sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -d '\r')
pages=$(grep -o 'output-code-page:[0-9]*' <<< "$shown" || true)
before=$(head -n1 <<< "$pages")
after=$(tail -n1 <<< "$pages")
status=0
if ! grep -q 'LZHファイル自動分類ツール for MS-DOS' <<< "$shown"; then
  echo "the banner is not shown as Japanese text"
  status=1
fi
if [ "$(wc -l <<< "$pages")" -ne 2 ] || [ "$before" != "$after" ] || [ -z "$before" ]; then
  echo "console code page before and after the run: '$before' '$after'"
  status=1
fi
[ $status -eq 0 ] || printf '%s\n' "$shown"
exit $status
