# Shared by the package tests: failure reports, a scratch folder removed on
# exit, and the checks that an installed hakowake works.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A fresh scratch folder in $scratch, removed when the test ends.
make_scratch() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/hakowake-package.XXXXXX") || fail "no scratch folder"
    trap 'rm -rf "$scratch"' EXIT
}

# Makes the Debian package from the build, in a folder of its own so that
# parallel runs do not meet, and leaves its path in $deb.
#   build_deb BUILD_DIR VERSION
build_deb() {
    local build=$1 version=$2
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
        fail "cpack failed: $(cat "$scratch/cpack.log")"
    deb=$scratch/out/hakowake_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || fail "no package $deb: $(ls "$scratch/out")"
}

# The installed program shows the usage screen, byte for byte the one of the
# program in the build tree, and ends with status 0.
#   check_usage INSTALLED_BIN BUILT_BIN
check_usage() {
    local installed=$1 built=$2 status
    "$installed" >"$scratch/usage.out" 2>"$scratch/usage.err"
    status=$?
    [ "$status" -eq 0 ] || fail "usage screen: exit status $status"
    [ -s "$scratch/usage.err" ] && fail "usage screen: wrote to standard error"
    "$built" >"$scratch/usage.expected" 2>/dev/null
    cmp -s "$scratch/usage.out" "$scratch/usage.expected" ||
        fail "usage screen of $installed differs from the built program's"
    # The banner as code page 932 with CR LF, so the comparison is not
    # between two equally broken programs.
    local banner
    banner=$(printf ' < Hakowake.EXE >  LZHファイル自動分類ツール for MS-DOS  Version 1.21\r' |
             iconv -f UTF-8 -t CP932 | od -An -tx1 | tr -d ' \n')
    [ "$(head -n 1 "$scratch/usage.out" | od -An -tx1 | tr -d ' \n')" = "${banner}0a" ] ||
        fail "usage screen: the banner line is not the code page 932 text"
}

# Where the sample configuration sends each file of demo/in.
sample_destinations() {
    cat <<'LIST'
DOCS.LZH sorted/DOC
HELLO.C sorted/SRC
MISC.LZH sorted/ETC
NOTES.TXT sorted/DOC
PLAN.DOC sorted/DOC
README sorted/ETC
SNAPS.LZH sorted/PIC
TABLE.CSV sorted/ETC
TOOLS.LZH sorted/SRC
LIST
}

# What the program prints for that sort: the name in 12 columns, for an
# archive the scan note and 14 backspaces, then the arrow line.
sample_console() {
    local note name dir
    note=$(printf '... 書庫内検索' | iconv -f UTF-8 -t CP932)
    while read -r name dir; do
        printf '%-12s ' "$name"
        case $name in *.LZH) printf '%s\b\b\b\b\b\b\b\b\b\b\b\b\b\b' "$note" ;; esac
        printf -- '---> %s/%s\r\n' "$dir" "$name"
    done < <(sample_destinations)
}

# Runs the installed program on a fresh copy of demo/in in $scratch/run and
# checks what every sample run shares: exit status 0, nothing on standard
# error, the exact console output, an error log of one header line.
#   sample_run INSTALLED_BIN SOURCE_DIR [OPTION...]
sample_run() {
    local bin=$1 src=$2 status
    shift 2
    rm -rf "$scratch/run"
    mkdir -p "$scratch/run" && cp -rp "$src/demo/in" "$scratch/run/in" || fail "no sample folder"
    # A time far from now, so that a copy without its source's time shows.
    touch -d '2001-02-03 04:05:06.5' "$scratch/run/in"/* || fail "cannot set the sample's times"
    (cd "$scratch/run" && "$bin" 'in/*.*' "$@" >"$scratch/sort.out" 2>"$scratch/sort.err")
    status=$?
    [ "$status" -eq 0 ] ||
        fail "sample run $*: exit status $status: $(iconv -f CP932 -t UTF-8 "$scratch/sort.err")"
    [ -s "$scratch/sort.err" ] && fail "sample run $*: wrote to standard error"
    sample_console | cmp -s - "$scratch/sort.out" ||
        fail "sample run $*: console output differs: $(sample_console | cmp - "$scratch/sort.out")"
    printf -- '---- Hakowake.EXE - Error infomation LOG ----\r\n' |
        cmp -s - "$scratch/run/HAKOWAKE.ERR" || fail "sample run $*: the error log is not one header line"
}

# The sorted tree below $scratch/run holds exactly the sample's files, each
# with its source's bytes; with "times", also with its source's time.
#   check_sorted_tree SOURCE_DIR [times]
check_sorted_tree() {
    local src=$1 times=${2:-} name dir
    (cd "$scratch/run" && find sorted -type f | LC_ALL=C sort) >"$scratch/tree"
    sample_destinations | awk '{ print $2 "/" $1 }' | LC_ALL=C sort | cmp -s - "$scratch/tree" ||
        fail "sorted tree differs: $(tr '\n' ' ' <"$scratch/tree")"
    while read -r name dir; do
        cmp -s "$src/demo/in/$name" "$scratch/run/$dir/$name" || fail "$dir/$name differs from its source"
        [ -z "$times" ] || [ "$(stat -c %y "$scratch/run/in/$name")" = "$(stat -c %y "$scratch/run/$dir/$name")" ] ||
            fail "$dir/$name lacks the source's time"
    done < <(sample_destinations)
}

# The installed program writes the batch script for the sample folder, and
# the recipe of the manual's BATCH SCRIPT section, typed as man prints it,
# sorts it: each file with its bytes and time. Run again, the script keeps a
# destination that exists, even an older one.
#   check_sample_batch INSTALLED_BIN SOURCE_DIR
check_sample_batch() {
    local bin=$1 src=$2 name dir
    sample_run "$bin" "$src" /B"HAKOBE.BAT" "/Ccp -p -n"
    while read -r name dir; do
        printf 'cp -p -n in/%s %s/%s\r\n' "$name" "$dir" "$name"
    done < <(sample_destinations) | cmp -s - "$scratch/run/HAKOBE.BAT" ||
        fail "batch script differs: $(cat -A "$scratch/run/HAKOBE.BAT")"
    [ -d "$scratch/run/sorted" ] && fail "batch mode created a destination"

    MANPAGER=cat MANWIDTH=200 LC_ALL=C man -l "$src/doc/hakowake.1" 2>/dev/null |
        awk '/^BATCH SCRIPT$/ { section = 1 }
             section && /^ +hakowake .in\/\*\.\*. \/B / { recipe = 1 }
             recipe { print substr($0, 15) }
             recipe && / sh -e$/ { exit }' >"$scratch/recipe"
    [ "$(tail -n 1 "$scratch/recipe")" = "tr -d '\r' < HAKOBE.BAT | sh -e" ] ||
        fail "no batch recipe in the manual: $(cat "$scratch/recipe")"
    mkdir -p "$scratch/path" && ln -sf "$bin" "$scratch/path/hakowake" || fail "cannot put hakowake on PATH"
    (cd "$scratch/run" && PATH=$scratch/path:$PATH sh "$scratch/recipe") >"$scratch/recipe.out" 2>&1 ||
        fail "the manual's batch recipe failed: $(cat "$scratch/recipe.out")"
    check_sorted_tree "$src" times

    printf 'mine\n' >"$scratch/run/sorted/DOC/PLAN.DOC"
    touch -d '1999-01-01' "$scratch/run/sorted/DOC/PLAN.DOC"
    (cd "$scratch/run" && tr -d '\r' <HAKOBE.BAT | sh -e) >"$scratch/recipe.out" 2>&1 ||
        fail "the batch script failed over existing files: $(cat "$scratch/recipe.out")"
    printf 'mine\n' | cmp -s - "$scratch/run/sorted/DOC/PLAN.DOC" ||
        fail "the batch script replaced an existing destination"
}

# The installed program sorts a copy of the demo folder with the sample
# configuration installed beside it: every file copied to its directory with
# its bytes and time.
#   check_sample_sort INSTALLED_BIN SOURCE_DIR
check_sample_sort() {
    sample_run "$1" "$2"
    check_sorted_tree "$2" times
}
