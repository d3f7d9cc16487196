#!/usr/bin/env bash
# The Windows program on a real console, under wine: the console shows its
# code page 932 output as Japanese text for the run, and has its own code page
# back afterwards; --encoding=utf-8 shows the same text from UTF-8 bytes (the
# banner's rule as box-drawing lines), --lang=en in English, and --help its
# English summary. A pseudo-terminal gives wine its console; a probe reports
# the console's output code page before and after each program.
# Arguments: the emulator (a CMake list), hakowake.exe and the probe.
set -euo pipefail
IFS=';' read -ra emulator <<< "$1"
exe="Z:${2//\//\\}"
probe="Z:${3//\//\\}"
command=$(printf '%q ' "${emulator[@]}" cmd /c \
  "$probe & $exe & $probe & $exe --encoding=utf-8 /? & $probe & $exe --lang=en /? & $probe & $exe --help & $probe")
# Under a heavy load wine's cmd now and then fails to start one of the
# programs ("Can't recognize ... as an internal or external command"): the
# whole sequence is then run again, twice at most.
for attempt in 1 2 3; do
  shown=$(timeout 120 script -qec "$command" /dev/null </dev/null |
    sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -d '\r')
  grep -q "^Can't recognize '" <<< "$shown" || break
  [ $attempt -eq 3 ] || echo "cmd could not start a program; again" >&2
done
pages=$(grep -o 'output-code-page:[0-9]*' <<< "$shown" || true)
status=0
if [ "$(grep -c 'LZHファイル自動分類ツール for MS-DOS' <<< "$shown")" -ne 2 ]; then
  echo "the banner is not shown as Japanese text, from code page 932 and from UTF-8"
  status=1
fi
rule=$(printf '─%.0s' $(seq 38))
if ! grep -qx "$rule" <<< "$shown"; then
  echo "the rule under the banner is not shown as box-drawing lines with --encoding=utf-8"
  status=1
fi
if ! grep -q 'LZH file automatic sorting tool for MS-DOS' <<< "$shown" ||
   ! grep -q '/V             show the contents of .LZH files' <<< "$shown"; then
  echo "--lang=en does not show the English usage screen"
  status=1
fi
if ! grep -q '^Usage: hakowake FILESPEC \[options\]' <<< "$shown" ||
   ! grep -q '^  --encoding=cp932|utf-8' <<< "$shown"; then
  echo "--help does not show the English summary"
  status=1
fi
if [ "$(wc -l <<< "$pages")" -ne 5 ] || [ "$(sort -u <<< "$pages" | wc -l)" -ne 1 ] ||
   [ -z "$pages" ]; then
  echo "console code page before and after each run: $(tr '\n' ' ' <<< "$pages")"
  status=1
fi
[ $status -eq 0 ] || printf '%s\n' "$shown"
exit $status
