#!/usr/bin/env bash
# The manual page renders without a warning, gives man-db its whatis entry,
# holds every section a user needs, names the project's version and shows
# the real sample configuration.
#   man_page.sh PAGE VERSION SAMPLE_CFG
set -uo pipefail
. "$(dirname "$0")/common.sh"
page=$1 version=$2 sample=$3
make_scratch

LC_ALL=C grep -n '[^[:print:][:space:]]' "$page" && fail "$page holds bytes outside printable ASCII"

groff -ww -z -man "$page" >"$scratch/groff.out" 2>&1 || fail "groff failed: $(cat "$scratch/groff.out")"
[ -s "$scratch/groff.out" ] && fail "groff warnings: $(cat "$scratch/groff.out")"

# The whatis entry, as lexgrog (which lintian runs too) reads the NAME section.
lexgrog "$page" >"$scratch/lexgrog.out" 2>&1 || fail "lexgrog: $(cat "$scratch/lexgrog.out")"
[ "$(cat "$scratch/lexgrog.out")" = \
  "$page: \"hakowake - sort files and LZH archives into directories by extension\"" ] ||
    fail "whatis entry: $(cat "$scratch/lexgrog.out")"

MANPAGER=cat MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" >"$scratch/man.out" 2>"$scratch/man.err" ||
    fail "man -l failed: $(cat "$scratch/man.err")"
[ -s "$scratch/man.err" ] && fail "man -l warnings: $(cat "$scratch/man.err")"

# Every example ends before the next paragraph macro, and every indented
# block within its section; groff says nothing of one left open, which sets
# the rest of the page as the example.
awk '/^\.EX/ { if (ex) { print FILENAME ":" NR ": .EX inside an example"; bad = 1 } ex = 1; next }
     /^\.EE/ { ex = 0; next }
     /^\.(SH|SS|TP|PP|IP)/ && ex { print FILENAME ":" NR ": " $1 " inside an example"; bad = 1 }
     /^\.RS/ { rs++ }
     /^\.RE/ { rs-- }
     /^\.SH/ { if (rs != 0) { print FILENAME ":" NR ": an indented block left open"; bad = 1 } rs = 0 }
     END { exit bad }' "$page" >"$scratch/blocks.out" ||
    fail "unbalanced blocks: $(cat "$scratch/blocks.out")"

# A table's bottom border needs a line of its own: text right after .TE
# runs into it.
awk '/^\.TE/ { te = NR; next }
     te && NR == te + 1 {
         if ($0 !~ /^\.(sp|PP|LP|P|TP|IP|SH|SS)( |$)/) { print FILENAME ":" NR ": text right after .TE"; bad = 1 }
         te = 0
     }
     END { exit bad }' "$page" >"$scratch/tables.out" ||
    fail "a table runs into its next line: $(cat "$scratch/tables.out")"

# No sentence of the rendered page is said twice (a paragraph pasted twice).
tr '\n' ' ' <"$scratch/man.out" | sed 's/\xe2\x80\x90  *//g; s/  */ /g; s/\([.;:]\) /\1\n/g' |
    awk 'length($0) >= 60' | LC_ALL=C sort | uniq -d >"$scratch/twice.out"
[ -s "$scratch/twice.out" ] && fail "said twice: $(cat "$scratch/twice.out")"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS EXTENSIONS 'CONFIGURATION FILE' 'FILES OF THE SAME NAME' \
               'BATCH SCRIPT' 'ERROR LOG' 'EXIT STATUS' ENCODINGS 'POSIX HOST' FILES; do
    grep -qx "$section" "$scratch/man.out" || fail "no section $section"
done

grep -q "^\.TH HAKOWAKE 1 .*\"hakowake $version\"" "$page" || fail "the title line does not name version $version"

# The example configuration is the installed sample, line for line.
awk '/^Example \(the sample configuration/ { want = 1 }
     want && /^\.EX$/ { inside = 1; next }
     inside && /^\.EE$/ { exit }
     inside { print }' "$page" >"$scratch/example.cfg"
tr -d '\r' <"$sample" | cmp -s - "$scratch/example.cfg" ||
    fail "the example configuration differs from $sample: $(tr -d '\r' <"$sample" | diff - "$scratch/example.cfg")"
exit 0
