#!/usr/bin/env bash
# Every option letter of the usage screen has an entry in the manual's
# OPTIONS section, with both prefixes, and the manual has no other entry.
#   man_options.sh PROGRAM PAGE
set -uo pipefail
. "$(dirname "$0")/common.sh"
program=$1 page=$2
make_scratch

# The letters are ASCII after '/' in the code page 932 screen; '/' is never
# the second byte of a double-byte character.
"$program" >"$scratch/usage.out" 2>/dev/null || fail "usage screen: exit status $?"
usage=$(LC_ALL=C grep -ao '/[A-Z?]' "$scratch/usage.out" | cut -c2 | LC_ALL=C sort -u | tr -d '\n')
[ -n "$usage" ] || fail "no option letters on the usage screen"

# Entry tags: the line after each .TP of the OPTIONS section, written as
# \fB/X\fP...,  \fB\-X\fP...
awk '/^\.SH / { options = ($0 == ".SH OPTIONS") }
     options && tag { print; tag = 0; next }
     options && /^\.TP/ { tag = 1 }' "$page" >"$scratch/tags"
documented=$(sed -n 's|^\\fB/\(.\)\\fP.*|\1|p' "$scratch/tags" | LC_ALL=C sort -u | tr -d '\n')
while IFS= read -r tag; do
    letter=$(printf '%s' "$tag" | sed -n 's|^\\fB/\(.\)\\fP.*|\1|p')
    [ -n "$letter" ] || fail "option entry without a /X tag: $tag"
    case $tag in
        *"\\fB\\-$letter\\fP"*) ;;
        *) fail "option entry /$letter does not show the - prefix: $tag" ;;
    esac
done <"$scratch/tags"

[ "$usage" = "$documented" ] ||
    fail "usage screen options [$usage] differ from the manual's [$documented]"
exit 0
