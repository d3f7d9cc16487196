/*
 * Builds LZH archives as byte strings, many of them deliberately malformed, and checks which slot
 * or error code the scan returns and what it writes to the console. A result is the winning slot,
 * -1 when no member has one, 256 when the archive cannot be read to its end, 257 for a header or
 * method that is refused, and 258 for a refused level. Most tests scan from memory through a
 * scan_rig that holds rules, settings and captured output; the fixture at the end scans a real
 * file, so that service calls can be made to fail.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scan_rig.h"
#include "support/lzh_build.h"
#include "support/sandbox.h"

namespace {

using member = lzh_member;

// Without the end byte the bytes stop right after the last member. That by itself gives 256, and
// it lets a case append its own bytes where the next header would start.
std::string archive(const std::vector<member>& members, bool end_byte = true) {
    return lzh_archive(members, end_byte);
}

// A directory entry gets no slot even when its name matches a rule: DOCS.DOC alone gives -1. The
// packed size of 0 makes the next header follow at once.
member dir_entry(const char* name) {
    member m{name};
    m.method = "-lhd-";
    m.packed = m.original = 0;
    return m;
}

// The expected numbers rest on these rules: .C gives slot 1 with priority B, while .DOC, .TXT and
// .ME give slots 2, 3 and 7 with priority A.
void standard_rules(scan_rig& r) {
    r.standard_rules();
}

struct scan_case {
    const char* what;
    std::string bytes;
    bool quick;
    int result;
    // Compared exactly, so an empty string demands that the scan reports nothing.
    std::string err;
    bool long_level = false;  ///< a level 2 or 3 header: --all-levels reads it (its own cases)
};

// Fields set by hand make a header disagree with its contents. The header size H leaves out the
// size and checksum bytes, and the fixed fields up to the name length take 20 of it, so the name
// gets at most H - 20 bytes.
std::vector<scan_case> scan_cases() {
    const std::string long_name = "A.DOC" + std::string(230, 'x');
    std::string one_member = archive({{"MAIN.C"}});
    member huge{"BIG.TXT"};
    huge.packed = huge.original = 0xFFFFFFFF;
    // Far fewer bytes exist than the header claims, so skipping the data runs past the end and
    // gives 256.
    huge.data_bytes = 4;
    member cut_data{"MAIN.C"};
    cut_data.packed = 100;
    cut_data.data_bytes = 10;
    member short_h{"A.TXT"};
    short_h.name_length = 255;
    member h_of_1{""};
    h_of_1.header_size = 1;
    member method_only{""};
    method_only.header_size = 5;
    method_only.packed = 0;
    member level_cut{"A.TXT"};  // ends before the level byte, which reads as zero
    level_cut.level = 2;
    // Method, two sizes, time and attribute take 5 + 4 + 4 + 4 + 1 = 18 bytes, which leaves the
    // level byte just outside the header.
    level_cut.header_size = 18;
    level_cut.packed = 0;
    member name_cut{"MAIN.DOC"};  // the name ends where the header does: MAIN.D
    // 26 - 20 leaves 6 bytes of name, MAIN.D, which matches no rule although MAIN.DOC would.
    name_cut.header_size = 26;
    member full_name{long_name};
    full_name.name_length = 255;
    // The largest H a byte can hold: 20 fixed bytes and the 235 of the name. The stated name
    // length of 255 is cut to those 235.
    full_name.header_size = 255;
    member level2{"A.TXT"};
    level2.level = 2;
    member level3 = level2;
    level3.level = 3;
    // The message adds the level to '0' in one byte: 48 + 255 = 303 wraps to 47, a slash.
    member level255 = level2;
    level255.level = 255;
    member level208 = level2;  // '0' + 208 wraps to a NUL byte
    level208.level = 208;
    member lz{"A.TXT", "-lz5-"};
    member bad_tail{"A.TXT", "-lh5x"};
    // The fourth character of the method is free, so this one is accepted, while -lz5- and -lh5x
    // are refused with 257.
    member odd_letter{"A.TXT", "-lh?-"};

    // Priority outranks order, and among equals the lower slot wins: READ.ME (7) then A.TXT (3)
    // gives 3. Under quick the first priority-A member ends the scan, so the same archive gives 7.
    // An error discards the slots found before it, as in the -lz5- case after MAIN.C.
    return {
        {"empty file", "", false, 256, ""},
        {"single zero byte", std::string(1, '\0'), false, -1, ""},
        {"B then A", archive({{"MAIN.C"}, {"MANUAL.DOC"}}), false, 2, ""},
        {"A then B", archive({{"MANUAL.DOC"}, {"MAIN.C"}}), false, 2, ""},
        {"equal priority, 7 then 3", archive({{"READ.ME"}, {"A.TXT"}}), false, 3, ""},
        {"equal priority, 3 then 7", archive({{"A.TXT"}, {"READ.ME"}}), false, 3, ""},
        {"C, B, C", archive({{"X.EXE"}, {"Y.H"}, {"Z.LZH"}}), false, 4, ""},
        {"quick: first A wins", archive({{"READ.ME"}, {"A.TXT"}}), true, 7, ""},
        {"quick: A after B", archive({{"MAIN.C"}, {"READ.ME"}, {"A.TXT"}}), true, 7, ""},
        {"quick: rest unread", archive({{"READ.ME"}}, false) + std::string("\x05\x00-lz", 5), true,
         7, ""},
        {"quick: no A", archive({{"Y.H"}, {"MAIN.C"}}), true, 1, ""},
        {"directory entry only", archive({dir_entry("DOCS.DOC")}), false, -1, ""},
        {"directory then B", archive({dir_entry("DOCS.DOC"), {"MAIN.C"}}), false, 1, ""},
        {"quick: directory not taken", archive({dir_entry("A.TXT"), {"B.C"}}), true, 1, ""},
        {"nothing matches", archive({{"README"}, {"X.ZZZ"}, {"A.CPP"}}), false, -1, ""},
        {"NUL inside the name", archive({{std::string("A\0B.TXT", 7)}}), false, -1, ""},
        {"level 2", archive({level2}), false, 258, ".... Header LEVEL 2", true},
        {"level 2 after others", archive({{"A.TXT"}, level2}), false, 258, ".... Header LEVEL 2",
         true},
        {"level 3", archive({level3}), false, 258, ".... Header LEVEL 3", true},
        {"level 255", archive({level255}), false, 258, ".... Header LEVEL /"},
        {"level 208", archive({level208}), false, 258, std::string(".... Header LEVEL \0", 19)},
        {"method -lz5-", archive({{"MAIN.C"}, lz}), false, 257, ""},
        {"method -lh5x", archive({bad_tail}), false, 257, ""},
        {"any method letter", archive({odd_letter}), false, 3, ""},
        {"cut in a header", one_member.substr(0, 10), false, 256, ""},
        {"cut after the size byte", one_member.substr(0, 1), false, 256, ""},
        {"cut in the data", archive({cut_data}), false, 256, ""},
        {"no end byte", archive({{"MAIN.C"}}, false), false, 256, ""},
        {"sizes 0xFFFFFFFF", archive({huge}), false, 256, ""},
        {"H of 1", archive({h_of_1}), false, 257, ""},
        {"H of 1, nothing after", std::string("\x01\x00", 2), false, 256, ""},
        {"H of 5, method only", archive({method_only}), false, -1, ""},
        {"level beyond H reads 0", archive({level_cut}), false, -1, ""},
        {"N of 255, name cut to H", archive({short_h}), false, 3, ""},
        {"N past H, name cut", archive({name_cut}), false, -1, ""},
        {"N of 255 inside H of 255", archive({full_name}), false, 2, ""},
    };
}

// With --all-levels too: every header that is not of level 2 or 3 is read as
// it always was.
TEST(archive_scan, results) {
    scan_rig r;
    standard_rules(r);
    for (bool all_levels : {false, true}) {
        r.rs.settings.ext.all_levels = all_levels;
        for (const scan_case& c : scan_cases()) {
            // With all levels on, these headers are read instead of refused, so the 258 in the
            // table no longer applies. Levels 208 and 255 stay refused either way.
            if (all_levels && c.long_level) continue;
            r.rs.settings.quick_priority = c.quick;
            EXPECT_EQ(r.scan(c.bytes), c.result) << c.what << (all_levels ? " (all levels)" : "");
            EXPECT_EQ(r.sys.err, c.err) << c.what;
            EXPECT_EQ(r.sys.out, "") << c.what;
        }
    }
}

// The member lines: name, original size, slot and priority letter, with "-1"
// and "-" for a member without a slot and for a directory entry.
TEST(archive_scan, member_lines) {
    scan_rig r;
    standard_rules(r);
    r.rs.settings.show_members = true;
    member big{"BIG.DOC"};
    // Only the original size changes; the packed size still fits the data, so the scan goes on to
    // the next member.
    big.original = 0xFFFFFFFF;
    member cut{"MAIN.DOC"};
    cut.header_size = 26;
    const std::string sjis_name = "\x95\x5C.TXT";  // 0x5C as a second byte
    EXPECT_EQ(r.scan(archive({{"MAIN.C"},
                              big,
                              dir_entry("SUB.DOC\\"),
                              {"README"},
                              cut,
                              {sjis_name},
                              {"LONG_NAME_OF_MANY.TXT"}})),
              2);
    // Names are padded to 12 columns and sizes right-aligned in 7 after two spaces. Longer values
    // are not cut but push the rest of the line to the right.
    EXPECT_EQ(r.sys.out,
              "MAIN.C              3 No.01  B\r\n"
              "BIG.DOC       4294967295 No.02  A\r\n"
              "SUB.DOC\\            0 No.-1  -\r\n"
              "README              3 No.-1  -\r\n"
              "MAIN.D              3 No.-1  -\r\n"
              "\x95\x5C.TXT              3 No.03  A\r\n"
              "LONG_NAME_OF_MANY.TXT        3 No.03  A\r\n");
}

// Members are listed up to the one that ends the scan; a priority-A member
// that ends it under quick_priority is not listed.
TEST(archive_scan, listing_stops_where_the_scan_does) {
    scan_rig r;
    standard_rules(r);
    r.rs.settings.show_members = true;
    member level2{"B.TXT"};
    level2.level = 2;
    EXPECT_EQ(r.scan(archive({{"A.C"}, level2, {"C.C"}})), 258);
    EXPECT_EQ(r.sys.out, "A.C                 3 No.01  B\r\n");
    EXPECT_EQ(r.sys.err, ".... Header LEVEL 2");

    // B.ME takes slot 7 with priority A and ends the scan before its line is written, so only A.C
    // is listed.
    r.rs.settings.quick_priority = true;
    EXPECT_EQ(r.scan(archive({{"A.C"}, {"B.ME"}, {"C.C"}})), 7);
    EXPECT_EQ(r.sys.out, "A.C                 3 No.01  B\r\n");
}

// The scan starts from the first byte wherever the stream stands, and a
// second scan of the same stream gives the same result.
TEST(archive_scan, rewinds_first) {
    scan_rig r;
    standard_rules(r);
    const std::string bytes = archive({{"MAIN.C"}, {"A.TXT"}});
    memory_byte_stream s(bytes.data(), bytes.size());
    char skipped[7];
    // Moves the stream into the middle of the first header, where a scan without a rewind would
    // start reading.
    ASSERT_EQ(s.read(skipped, sizeof skipped), sizeof skipped);
    EXPECT_EQ(scan_archive(r.rs, s), 3);
    EXPECT_EQ(scan_archive(r.rs, s), 3);
}

// Random bytes, and random bytes behind a plausible header start: always one
// of the scan's results. The sanitizer build checks that nothing is read
// outside a buffer.
TEST(archive_scan, random_bytes) {
    scan_rig r;
    standard_rules(r);
    // The fixed seed repeats the same bytes on every run, so the round number in a failure message
    // is enough to reproduce it.
    std::mt19937 gen(20240601);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(gen() % 600, '\0');
        for (char& b : bytes) b = static_cast<char>(gen() & 0xFF);
        // Offset 2 holds the method and offset 20 the level, so at least 22 bytes are required.
        // Half the rounds thus get past the method check with a level from 0 to 3.
        if (round % 2 && bytes.size() > 21) {
            bytes.replace(2, 5, "-lh0-");
            bytes[20] = static_cast<char>(gen() % 4);
        }
        // The three settings cycle with periods 4, 3 and 5, so their combinations repeat after 60
        // rounds. Odd rounds, which carry the header start, fall on both values of all_levels.
        r.rs.settings.ext.all_levels = round % 4 < 2;
        r.rs.settings.quick_priority = round % 3 == 0;
        r.rs.settings.show_members = round % 5 == 0;
        int got = r.scan(bytes);
        bool valid = got == -1 || (got >= 1 && got <= 7) || (got >= 256 && got <= 258);
        EXPECT_TRUE(valid) << "round " << round << " gave " << got;
        // Only a refused level writes a message; the other results must leave the error output
        // empty.
        if (got != 258) {
            EXPECT_EQ(r.sys.err, "") << "round " << round;
        }
    }
}

// Through a file: a failed rewind, read or seek of the services gives 256.
class archive_file_scan : public ::testing::Test {
  protected:
    void SetUp() override {
        member big{"BIG.C"};
        big.packed = 100000;  // the data skip leaves the stream's buffer
        const std::string bytes = archive({big, {"A.TXT"}});
        spit(path_, bytes);
        ASSERT_EQ(slurp(path_), bytes);
        standard_rules(rig_);
    }

    int scan() {
        file_byte_stream s(rig_.sys);
        // -2 is no result of a scan, so a failed open cannot pass for one.
        if (!s.open(path_)) return -2;
        return scan_archive(rig_.rs, s);
    }

    scan_rig rig_;
    scratch_dir scratch_;
    // Built from scratch_, so it must stay declared after it: members are initialized in order of
    // declaration.
    const std::string path_ = scratch_.path() + "/SCAN.LZH";
};

TEST_F(archive_file_scan, reads_through_the_services) {
    // Slot 3 belongs to A.TXT, so this also shows that the scan got past the 100000 bytes of
    // BIG.C, which alone would give 1.
    EXPECT_EQ(scan(), 3);
}

TEST_F(archive_file_scan, failures_give_256) {
    // The first seek is the rewind and the second the skip over the data of BIG.C.
    const struct {
        svc_call call;
        int nth;
    } faults[] = {
        {svc_call::seek, 1}, {svc_call::seek, 2}, {svc_call::read, 1}, {svc_call::read, 2}};
    for (const auto& f : faults) {
        // A new rig for each fault keeps an earlier fault and its call count out of the next case.
        scan_rig fresh;
        standard_rules(fresh);
        fresh.sys.fail(f.call, f.nth);
        file_byte_stream s(fresh.sys);
        ASSERT_TRUE(s.open(path_));
        EXPECT_EQ(scan_archive(fresh.rs, s), 256) << static_cast<int>(f.call) << " #" << f.nth;
    }
}

}  // namespace
