// The archive scan under --all-levels: the extended headers of level 1, and
// the headers of levels 2 and 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan_rig.h"
#include "support/lzh_build.h"

namespace {

lzh_ext name(const std::string& s) {
    return {0x01, s};
}
// A 0xFF byte separates the components of a directory; the scan shows it as a backslash.
lzh_ext dir(const std::string& s) {
    return {0x02, s};
}
// States a size instead of leaving it to follow from the data. At levels 1 and 2 an extended
// header needs at least 3 bytes, its type and the 2-byte size of the next; at level 3 that size
// takes 4 bytes, so the least is 5.
lzh_ext sized(unsigned char type, std::int64_t size) {
    return {type, "", size};
}

// At level 1 the packed size counts the extended headers too. The chain of one name header "B.DOC"
// takes 1 + 5 + 2 = 8 bytes, so a packed size of 7 ends inside it.
std::string l1(const char* base, const std::vector<lzh_ext>& ext, std::int64_t packed = -1) {
    return lzh_level1_bytes(lzh_member{base}, ext, packed);
}

std::string l2(const std::vector<lzh_ext>& ext) {
    lzh_long_member m;
    m.ext = ext;
    return lzh_long_bytes(m);
}

std::string l3(const std::vector<lzh_ext>& ext) {
    lzh_long_member m;
    m.level = 3;
    m.ext = ext;
    return lzh_long_bytes(m);
}

// A zero byte where the next header would begin ends the archive.
std::string end(const std::string& members) {
    return members + std::string(1, '\0');
}

std::string level0(const char* name) {
    return lzh_bytes(lzh_member{name});
}

// `result` is the number of the winning rule, or -1 when none applies. In this table 256 goes with
// archives that end too early, 257 with headers the scan rejects and 258 with level 4.
struct level_case {
    const char* what;
    std::string bytes;
    int result;
    std::string err = "";
};

std::vector<level_case> level_cases() {
    lzh_member short_base{"A.C"};
    short_base.header_size = 27;  // one byte short of 25 + N
    const std::string one_l1 = l1("A.C", {name("B.DOC")});
    const std::string one_l2 = l2({dir("DOCS\xff"), name("A.C")});

    lzh_long_member padded;
    padded.ext = {name("A.C")};
    // The padding is counted in the header size but is not part of the chain, so the next member
    // is found only by going by the header size.
    padded.pad = 1;
    lzh_long_member low_size;  // header size 0x0110: its first byte, 16, is no H
    // 26 bytes up to the name header, then 1 + 243 + 2 for it, make 272, which is 0x0110.
    low_size.ext = {name("A.TXT" + std::string(238, 'x'))};
    lzh_long_member size_512;  // a first byte of 0, and a header all the same
    // Here the sum is 26 + 1 + 483 + 2 = 512, or 0x0200.
    size_512.ext = {name("A.TXT" + std::string(478, 'x'))};
    lzh_long_member size_0;  // two bytes of 0: the end byte, then whatever follows
    size_0.ext = {name("A.TXT")};
    size_0.header_size = 0;
    std::string zero_then_junk(30, 'x');  // a level byte of 2 behind the end byte
    zero_then_junk[0] = '\0';
    // With this level the first two bytes could be read as a header size of 0x7800, far more than
    // the 30 bytes present; the zero must still count as the end.
    zero_then_junk[20] = 2;
    lzh_long_member too_small;
    too_small.header_size = 25;
    lzh_long_member past_size;
    past_size.ext = {name("A.C")};
    // The fixed part, the size of the first extended header, then that header: 1 type byte, 3 of
    // name and 2 for the next size. The true sum is 32, and 31 is stated.
    past_size.header_size = 24 + 2 + 6 - 1;  // one byte short of the chain
    lzh_long_member os9 = past_size;         // OS-9/68k counts the header size from byte 2
    os9.os = 'K';
    // States 30 for the same 32 bytes: less than the 31 refused above, yet right for this system.
    os9.header_size = 24 + 2 + 6 - 2;
    lzh_long_member lz;
    lz.method = "-lz5-";
    lz.ext = {name("A.TXT")};
    lzh_long_member dir_entry;
    dir_entry.method = "-lhd-";
    // As a file this name would match the .DOC rule, so the expected -1 shows that a directory
    // entry is not classified.
    dir_entry.ext = {dir("X.DOC\xff")};
    dir_entry.packed = 0;
    lzh_long_member cut_data;
    cut_data.ext = {name("A.C")};
    cut_data.packed = 100;
    // 100 bytes are promised and 10 written, so the archive ends inside the data.
    cut_data.data_bytes = 10;

    lzh_long_member word_2;
    word_2.level = 3;
    word_2.word_size = 2;
    lzh_long_member l3_small = word_2;
    l3_small.word_size = 4;
    l3_small.header_size = 31;
    lzh_long_member l3_4gb = l3_small;  // a header size of 4 GB in a small file
    l3_4gb.ext = {name("A.TXT")};
    l3_4gb.header_size = 0xFFFFFFFF;
    lzh_long_member l3_4gb_ext = l3_4gb;  // an extended header of 4 GB inside it
    // 0xFFFFFF00 is below the outer 0xFFFFFFFF, so by the numbers it fits, and the end of the file
    // is what stops the scan.
    l3_4gb_ext.ext = {name("A.TXT"), sized(0x7F, 0xFFFFFF00)};
    lzh_member level4{"A.TXT"};
    level4.level = 4;

    // The best priority wins, not the last member: A.C and B.H are priority B, so C.TXT, priority
    // A, gives 3. A name is judged from its first dot, so SRC.V2\MAIN.C matches nothing. A NUL
    // drops the rest of a directory with its separator, so SRC and MAIN.C join as SRCMAIN.C, rule
    // 1.
    return {
        {"1: the name header replaces the base name", end(l1("X.C", {name("A.TXT")})), 3},
        {"1: an empty chain keeps the base name", end(l1("A.TXT", {})), 3},
        {"1: the directory joins the name", end(l1("MAIN.C", {dir("SRC\xff")})), 1},
        {"1: a dotted directory decides", end(l1("MAIN.C", {dir("SRC.V2\xff")})), -1},
        {"1: other types are skipped",
         end(l1("A.ME", {{0x00, "\x11\x22"}, {0x50, "\xa4\x81"}, name("B.DOC"), {0x54, "tttt"}})),
         2},
        {"1: the data follows the chain", end(l1("A.C", {name("B.H")}) + level0("C.DOC")), 2},
        {"1: a chain past the packed size", end(l1("A.C", {name("B.DOC")}, 7)), 257},
        {"1: an extended header of 2 bytes", end(l1("A.C", {sized(0x01, 2)})), 257},
        {"1: a base header too small for its fields",
         end(lzh_level1_bytes(short_base, {name("B.DOC")})), 257},
        {"1: cut in an extended header", one_l1.substr(0, one_l1.size() - 6), 256},

        {"2: the name header", end(l2({name("MANUAL.DOC")})), 2},
        {"2: directory, then name", end(one_l2), 1},
        {"2: name, then a directory without its last separator",
         end(l2({name("A.C"), dir("DOCS")})), 1},
        {"2: a directory entry", end(lzh_long_bytes(dir_entry)), -1},
        {"2, 0 and 3 in one archive", end(l2({name("A.C")}) + level0("B.H") + l3({name("C.TXT")})),
         3},
        {"2: padding inside the header size", end(lzh_long_bytes(padded) + level0("B.DOC")), 2},
        {"2: a header size whose low byte is below 19", end(lzh_long_bytes(low_size)), 3},
        {"2: a header size of 512", end(level0("B.C") + lzh_long_bytes(size_512)), 3},
        {"2: a header size of 0 is the end", level0("B.C") + lzh_long_bytes(size_0), 1},
        {"2: the end byte before bytes that are no header", level0("B.C") + zero_then_junk, 1},
        {"2: a NUL ends the directory, with no separator added",
         end(l2({dir(std::string("SRC\0.V2\xff", 8)), name("MAIN.C")})), 1},
        {"2: a NUL ends the name", end(l2({name(std::string("A.C\0.DOC", 8))})), 1},
        {"1: a NUL ends the directory",
         end(l1("X.DOC", {dir(std::string("A\0.TXT\xff", 7)), name("B.H")})), 4},
        {"2: a header size below 26", end(lzh_long_bytes(too_small)), 257},
        {"2: a chain past the header size", end(lzh_long_bytes(past_size)), 257},
        {"2: OS-9/68k's header size", end(lzh_long_bytes(os9) + level0("B.DOC")), 2},
        {"2: an extended header of 2 bytes", end(l2({sized(0x01, 2)})), 257},
        {"2: method -lz5-", end(lzh_long_bytes(lz)), 257},
        {"2: cut in its fixed part", one_l2.substr(0, 23), 256},
        {"2: cut in the chain", one_l2.substr(0, 30), 256},
        {"2: cut in the data", end(lzh_long_bytes(cut_data)), 256},

        {"3: directory and name", end(l3({dir("SRC\xff"), name("MAIN.C")})), 1},
        {"3: a word size of 2", end(lzh_long_bytes(word_2)), 257},
        {"3: a header size below 32", end(lzh_long_bytes(l3_small)), 257},
        {"3: an extended header of 4 bytes", end(l3({sized(0x01, 4)})), 257},
        {"3: a header of 4 GB", end(lzh_long_bytes(l3_4gb)), 256},
        {"3: an extended header of 4 GB", end(lzh_long_bytes(l3_4gb_ext)), 256},

        {"level 4", end(lzh_bytes(level4)), 258, ".... Header LEVEL 4"},
    };
}

TEST(archive_levels, results) {
    scan_rig r;
    r.standard_rules();
    r.rs.settings.ext.all_levels = true;
    for (const level_case& c : level_cases()) {
        EXPECT_EQ(r.scan(c.bytes), c.result) << c.what;
        EXPECT_EQ(r.sys.err, c.err) << c.what;
        EXPECT_EQ(r.sys.out, "") << c.what;
    }
}

// /P takes the first member of priority A at any level and reads no further.
TEST(archive_levels, quick_priority) {
    scan_rig r;
    r.standard_rules();
    r.rs.settings.ext.all_levels = true;
    r.rs.settings.quick_priority = true;
    // MAIN.C gives rule 1 at priority B, so the scan goes on; READ.ME gives rule 7 at priority A
    // and ends it.
    EXPECT_EQ(r.scan(l2({name("MAIN.C")}) + l3({name("READ.ME")}) + "\x05\x00-lz"), 7);
}

// With --last-dot too, a joined name is judged by its last component.
TEST(archive_levels, last_dot_judges_the_file_name) {
    scan_rig r;
    r.standard_rules();
    r.rs.settings.ext.all_levels = true;
    r.rs.settings.ext.last_dot = true;
    // Without last_dot this name gives -1, as in the table above, because its first dot is in the
    // directory.
    EXPECT_EQ(r.scan(end(l2({dir("SRC.V2\xff"), name("MAIN.C")}))), 1);
    EXPECT_EQ(r.scan(end(l1("X.DOC", {dir("A.TXT\xff"), name("B.H")}))), 4);
}

// The member line under --all-levels shows the priority letter and the header
// level in the "Lev" column; without the option a level-1 member keeps its
// base name and the DOS line.
TEST(archive_levels, member_lines) {
    scan_rig r;
    r.standard_rules();
    r.rs.settings.show_members = true;
    r.rs.settings.ext.all_levels = true;
    lzh_long_member sub;
    sub.method = "-lhd-";
    sub.ext = {dir("SUB\xff")};
    sub.packed = sub.original = 0;
    // A name longer than a host path is kept to its first 4095 bytes.
    const std::string long_name = "L.TXT" + std::string(5000, 'n');
    const std::string bytes =
        end(level0("MAIN.C") + l1("X.C", {dir("SUB\xff"), name("A.DOC")}) + lzh_long_bytes(sub) +
            l3({name("READ.ME")}) + l2({name(long_name)}) + level0("B.EXE"));
    // A.DOC, READ.ME and the long name all have priority A; the first of them, rule 2, is the
    // result.
    EXPECT_EQ(r.scan(bytes), 2);
    // The directory entry is listed too, with rule -1 and a dash for its priority. The long name
    // still matches .TXT after the cut.
    EXPECT_EQ(r.sys.out,
              "MAIN.C              3 No.01 B 0\r\n"
              "SUB\\A.DOC           3 No.02 A 1\r\n"
              "SUB\\                0 No.-1 - 2\r\n"
              "READ.ME             3 No.07 A 3\r\n" +
                  long_name.substr(0, 4095) + "        3 No.03 A 2\r\n" +
                  "B.EXE               3 No.05 C 0\r\n");

    r.rs.settings.ext.all_levels = false;
    // The extended headers are ignored for the name but still stepped over, or B.H behind them
    // would not be found.
    EXPECT_EQ(r.scan(end(l1("X.C", {dir("SUB\xff"), name("A.DOC")}) + level0("B.H"))), 1);
    EXPECT_EQ(r.sys.out,
              "X.C                 3 No.01  B\r\n"
              "B.H                 3 No.04  B\r\n");
}

}  // namespace
