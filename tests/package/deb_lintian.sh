#!/usr/bin/env bash
# lintian, with its default profile, finds no error and no warning in the
# package, and every override the package carries is still used.
#   deb_lintian.sh BUILD_DIR VERSION
set -uo pipefail
. "$(dirname "$0")/common.sh"
build=$1 version=$2
make_scratch
command -v lintian >/dev/null || fail "lintian is not installed (tests/run_all.sh installs it)"
build_deb "$build" "$version"

# -I adds the informational tags, among them an override that matches nothing.
lintian -I --fail-on error,warning "$deb" >"$scratch/lintian.out" 2>"$scratch/lintian.err" ||
    fail "lintian: $(cat "$scratch/lintian.out" "$scratch/lintian.err")"
grep -E '^[EW]: ' "$scratch/lintian.out" && fail "lintian reports errors or warnings"
grep -E 'unused-override|mismatched-override' "$scratch/lintian.out" && fail "lintian: an override matches nothing"
# lintian runs as root only with a complaint on standard error; anything else there counts.
grep -v '^running with root privileges is not recommended!$' "$scratch/lintian.err" &&
    fail "lintian wrote to standard error"
exit 0
