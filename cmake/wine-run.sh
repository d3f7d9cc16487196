#!/usr/bin/env bash
# Runs one Windows test program under wine: the arguments are the wine
# command and the program's own. Under a heavy load wine now and then ends a
# process it was asked to start before the program has run at all: no output,
# a failing status, no time taken. Such a run (a test program always writes
# its first line before any test) is made again, twice at most, and the
# attempt is said on the error stream; any run that wrote something stands.
set -uo pipefail
out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
for attempt in 1 2 3; do
  "$@" | tee "$out"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 3 ]; then
    exit "$status"
  fi
  echo "wine-run: wine ended the program before it started (status $status); again" >&2
done
