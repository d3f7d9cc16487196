#!/usr/bin/env bash
# The project is released under the MIT license: LICENSE at the root holds
# the standard MIT text naming "The Hakowake authors"; the Debian copyright
# file gives every file the license Expat (Debian's name for it) with the
# same text; the README has a License section that names both.
#   license.sh SOURCE_DIR
set -uo pipefail
. "$(dirname "$0")/common.sh"
src=$1
make_scratch
license=$src/LICENSE copyright=$src/cmake/debian/copyright

[ "$(sed -n 1p "$license")" = "MIT License" ] || fail "LICENSE does not begin with 'MIT License'"
grep -Eqx 'Copyright \(c\) [0-9]{4}(-[0-9]{4})? The Hakowake authors' "$license" ||
    fail "LICENSE does not name The Hakowake authors"
# The standard text, sentence by sentence, and nothing else after the notice.
sed -n '/^Permission is hereby granted/,$p' "$license" >"$scratch/terms"
cat >"$scratch/standard" <<'MIT'
Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
MIT
diff "$scratch/standard" "$scratch/terms" >"$scratch/terms.diff" ||
    fail "LICENSE is not the standard MIT text: $(cat "$scratch/terms.diff")"

# Debian: one Files paragraph for everything, under Expat, and the Expat
# paragraph holding the same text (continuation lines, '.' for a blank one).
awk '/^Files: \*$/ { files = 1 } files && /^License:/ { print; exit }' "$copyright" |
    grep -qx 'License: Expat' || fail "the copyright file does not give Files: * the license Expat"
grep -Eqx 'Copyright: [0-9]{4}(-[0-9]{4})? The Hakowake authors' "$copyright" ||
    fail "the copyright file does not name The Hakowake authors"
awk 'p && !/^ / { exit } p { print } /^License: Expat$/ && seen++ { p = 1 }' "$copyright" |
    sed 's/^ //; s/^\.$//' >"$scratch/debian_terms"
diff "$scratch/standard" "$scratch/debian_terms" >"$scratch/debian.diff" ||
    fail "the copyright file's Expat text differs from LICENSE: $(cat "$scratch/debian.diff")"

# The README's License section names the license and the file.
awk '/^## / { in_section = ($0 == "## License") } in_section' "$src/README.md" >"$scratch/readme"
[ -s "$scratch/readme" ] || fail "the README has no License section"
grep -q 'MIT' "$scratch/readme" && grep -q 'LICENSE' "$scratch/readme" ||
    fail "the README's License section does not name the MIT license and LICENSE"
exit 0
