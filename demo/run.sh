#!/usr/bin/env bash
# Sorts a fresh copy of demo/in with the sample configuration beside the
# program (never the user's own), then shows the sorted tree and the error log.
#   demo/run.sh [path/to/hakowake]
set -uo pipefail
prog=$(realpath "${1:-build/hakowake}")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/hakowake-demo.XXXXXX")
cp -rp "$here/in" "$work/in"
cd "$work" || exit 1

config="$(dirname "$prog")/hakowake.CFG"
echo "== hakowake /V 'in/*.*'   (in $work, configuration $config)"
# The program writes code page 932; shown here as UTF-8.
"$prog" /V 'in/*.*' --config="$config" 2>&1 | iconv -f CP932 -t UTF-8
status=${PIPESTATUS[0]}
echo "== exit status $status"
echo "== sorted files"
find sorted -type f 2>/dev/null | sort
echo "== HAKOWAKE.ERR"
iconv -f CP932 -t UTF-8 HAKOWAKE.ERR 2>/dev/null
exit "$status"
