#!/usr/bin/env bash
# Every option letter of the usage screen has an entry in the manual's
# OPTIONS section, with both prefixes, and the manual has no other entry;
# --help names the same letters, and the long options the manual lists.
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

# --help names the same option letters, and the same long options, each with
# its value, as the manual's EXTENSIONS section (entry tags such as
# \fB\-\-lang=\fP\fBja\fP|\fBen\fP or .B \-\-recursive), in the same order.
"$program" --help >"$scratch/help.out" 2>/dev/null || fail "--help: exit status $?"
help_letters=$(tr -d '\r' <"$scratch/help.out" | sed -n 's|^  /\([A-Z?]\).*|\1|p' |
    LC_ALL=C sort -u | tr -d '\n')
[ "$help_letters" = "$usage" ] ||
    fail "--help options [$help_letters] differ from the usage screen's [$usage]"
tr -d '\r' <"$scratch/help.out" | sed -n 's|^  \(--[^ ]*\).*|\1|p' >"$scratch/help.words"
awk '/^\.SH / { ext = ($0 == ".SH EXTENSIONS") }
     ext && tag { print; tag = 0; next }
     ext && /^\.TP/ { tag = 1 }' "$page" |
    sed 's/^\.B //; s/\\f[BIP]//g; s/\\-/-/g' >"$scratch/man.words"
[ -s "$scratch/help.words" ] || fail "--help lists no long option"
cmp -s "$scratch/help.words" "$scratch/man.words" ||
    fail "--help and the manual's EXTENSIONS differ: $(diff "$scratch/help.words" "$scratch/man.words")"
exit 0
