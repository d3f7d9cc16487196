#include "classify/destinations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/host.h"
#include "support/fault_services.h"
#include "support/sandbox.h"
#include "text/text_field.h"

namespace {

// A literal's bytes, NULs included.
template <std::size_t N>
std::string bytes(const char (&s)[N]) {
    return std::string(s, N - 1);
}

// "D" and the slot number, appended: GCC 12 at -O3 takes "D" + std::to_string(i)
// for a copy between overlapping strings (-Wrestrict, GCC bug 105329).
std::string slot_dir(int i) {
    std::string d = "D";
    d += std::to_string(i);
    return d;
}

// A run_state over recording services, with the table filled by a test.
struct dest_fixture {
    std::unique_ptr<dos_services> host = make_host_services();
    fault_services sys{*host};
    run_state rs{sys};

    void rule(int slot, std::string_view ext, std::string_view dir, std::int8_t priority = 0) {
        sort_entry& e = rs.table[static_cast<std::size_t>(slot)];
        std::memset(e.ext, 0, sizeof e.ext);
        std::memcpy(e.ext, ext.data(), ext.size() < 4 ? ext.size() : 4);
        copy_field(e.dir, dir);
        e.priority = priority;
    }
};

struct dest_case {
    const char* head;
    const char* dir;
    char dest_drive;
    const char* other;
    int slot;  // 1, or -1 for other_path
    const char* drive;
    std::string res_dir;
    std::string dest;
};

// joined() marks each place where the program inserts the host's separator.
const dest_case dest_cases[] = {
    // head_path and a relative slot directory: one separator between them.
    {"C:/ARC", "DOC", 0, "C:/ETC", 1, "C:", joined({"/ARC", "DOC"}),
     joined({"C:/ARC", "DOC", "A.DOC"})},
    {"C:/ARC/", "DOC", 0, "C:/ETC", 1, "C:", "/ARC/DOC", joined({"C:/ARC/DOC", "A.DOC"})},
    {"C:/ARC", "/DOC", 0, "C:/ETC", 1, "C:", "/ARC/DOC", joined({"C:/ARC/DOC", "A.DOC"})},
    // Either separator given counts as one; only the host's is inserted.
    {"C:\\ARC", "DOC", 0, "C:/ETC", 1, "C:", joined({"\\ARC", "DOC"}),
     joined({"C:\\ARC", "DOC", "A.DOC"})},
    {"C:\\ARC\\", "DOC", 0, "C:/ETC", 1, "C:", "\\ARC\\DOC", joined({"C:\\ARC\\DOC", "A.DOC"})},
    {"C:/ARC", "\\DOC", 0, "C:/ETC", 1, "C:", "/ARC\\DOC", joined({"C:/ARC\\DOC", "A.DOC"})},
    {"C:\\ARC", "\\DOC\\", 0, "C:/ETC", 1, "C:", "\\ARC\\DOC\\", "C:\\ARC\\DOC\\A.DOC"},
    // No head_path: the slot's own drive, or a path relative to the current folder.
    {"", "D:/DOC", 0, "C:/ETC", 1, "D:", "/DOC", joined({"D:/DOC", "A.DOC"})},
    {"", "DOC", 0, "C:/ETC", 1, "", "DOC", joined({"DOC", "A.DOC"})},
    {"", "sorted/DOC", 0, "ETC", 1, "", "sorted/DOC", joined({"sorted/DOC", "A.DOC"})},
    // head_path goes in front of a slot's own drive too; its ':' splits first.
    {"C:/ARC", "D:/DOC", 0, "C:/ETC", 1, "C:", "/ARCD:/DOC", joined({"C:/ARCD:/DOC", "A.DOC"})},
    {"C:\\ARC", "D:\\DOC", 0, "C:/ETC", 1, "C:", "\\ARCD:\\DOC",
     joined({"C:\\ARCD:\\DOC", "A.DOC"})},
    // Without a drive in head_path, the slot's ':' splits: the drive field
    // keeps the first two characters of what stands before it.
    {"/ARC", "D:/DOC", 0, "C:/ETC", 1, "/A", "/DOC", joined({"/A/DOC", "A.DOC"})},
    {"\\ARC", "D:\\DOC", 0, "C:/ETC", 1, "\\A", "\\DOC", joined({"\\A\\DOC", "A.DOC"})},
    {"sorted", "D:DOC", 0, "C:/ETC", 1, "so", "DOC", joined({"soDOC", "A.DOC"})},
    // A head_path ending in a bare drive still gets the separator.
    {"C:", "DOC", 0, "C:/ETC", 1, "C:", joined({"", "DOC"}), joined({"C:", "DOC", "A.DOC"})},
    // A drive with an empty directory: the separator, then the name.
    {"", "C:", 0, "C:/ETC", 1, "C:", "", joined({"C:", "A.DOC"})},
    {"C:/", "", 0, "C:/ETC", 1, "C:", "/", "C:/A.DOC"},
    // An empty slot directory after head_path still gets the separator.
    {"C:/ARC", "", 0, "C:/ETC", 1, "C:", joined({"/ARC", ""}), joined({"C:/ARC", "A.DOC"})},
    // Nothing at all: empty fields, and an empty destination counts as not
    // ending with a separator.
    {"", "", 0, "C:/ETC", 1, "", "", joined({"", "A.DOC"})},
    // /D replaces the resolved drive of a slot when the destination is built.
    {"C:/ARC", "DOC", 'E', "C:/ETC", 1, "C:", joined({"/ARC", "DOC"}),
     joined({"E:/ARC", "DOC", "A.DOC"})},
    {"", "DOC", 'E', "C:/ETC", 1, "", "DOC", joined({"E:DOC", "A.DOC"})},
    {"", "D:\\DOC", 'E', "C:/ETC", 1, "D:", "\\DOC", joined({"E:\\DOC", "A.DOC"})},
    // other_path is used as it stands: neither head_path nor /D applies.
    {"X:/HEAD", "DOC", 0, "C:/ETC/", -1, "X:", joined({"/HEAD", "DOC"}), "C:/ETC/A.DOC"},
    {"X:/HEAD", "DOC", 0, "C:/ETC", -1, "X:", joined({"/HEAD", "DOC"}),
     joined({"C:/ETC", "A.DOC"})},
    {"X:/HEAD", "DOC", 'E', "C:/ETC", -1, "X:", joined({"/HEAD", "DOC"}),
     joined({"C:/ETC", "A.DOC"})},
    {"", "DOC", 'E', "C:\\ETC\\", -1, "", "DOC", "C:\\ETC\\A.DOC"},
    {"", "DOC", 0, "C:\\ETC", -1, "", "DOC", joined({"C:\\ETC", "A.DOC"})},
    {"", "DOC", 'E', "ETC", -1, "", "DOC", joined({"ETC", "A.DOC"})},
};

TEST(destinations, resolution_and_building_table) {
    for (const dest_case& c : dest_cases) {
        SCOPED_TRACE(std::string("head=") + c.head + " dir=" + c.dir + " other=" + c.other +
                     " drive=" + (c.dest_drive ? std::string(1, c.dest_drive) : "-"));
        dest_fixture f;
        copy_field(f.rs.settings.head_path, c.head);
        copy_field(f.rs.settings.other_path, c.other);
        f.rs.settings.dest_drive = c.dest_drive;
        f.rule(1, ".DOC", c.dir);
        copy_field(f.rs.cur_name, "A.DOC");
        resolve_destinations(f.rs);
        EXPECT_STREQ(f.rs.table[1].res_drive, c.drive);
        EXPECT_EQ(std::string(f.rs.table[1].res_dir), c.res_dir);
        ASSERT_TRUE(build_destination(f.rs, c.slot));
        EXPECT_EQ(std::string(f.rs.dest_path), c.dest);
    }
}

TEST(destinations, every_slot_is_resolved_defined_or_not) {
    dest_fixture f;
    copy_field(f.rs.settings.head_path, "C:/ARC");
    for (int i = 0; i < sort_slots; ++i) copy_field(f.rs.table[i].dir, slot_dir(i));
    // Stale results from an earlier resolution are replaced, also by empty ones.
    copy_field(f.rs.table[5].dir, "");
    copy_field(f.rs.table[5].res_drive, "Z:");
    resolve_destinations(f.rs);
    for (int i = 0; i < sort_slots; ++i) {
        if (i == 5) continue;
        EXPECT_STREQ(f.rs.table[i].res_drive, "C:") << i;
        EXPECT_EQ(std::string(f.rs.table[i].res_dir), joined({"/ARC", slot_dir(i)})) << i;
    }
    EXPECT_STREQ(f.rs.table[5].res_drive, "C:");
    EXPECT_EQ(std::string(f.rs.table[5].res_dir), joined({"/ARC", ""}));

    copy_field(f.rs.settings.head_path, "");
    resolve_destinations(f.rs);
    EXPECT_STREQ(f.rs.table[5].res_drive, "");
    EXPECT_STREQ(f.rs.table[5].res_dir, "");
}

TEST(destinations, long_paths_are_never_cut) {
    // 63 characters each: the longest head_path and slot directory.
    const std::string head = "C:/" + std::string(60, 'h');
    const std::string dir = std::string(62, 'd') + "/";
    const std::string name = std::string(200, 'n') + ".DOC";
    dest_fixture f;
    copy_field(f.rs.settings.head_path, head);
    f.rule(1, ".DOC", dir);
    copy_field(f.rs.cur_name, name);
    resolve_destinations(f.rs);
    EXPECT_EQ(std::string(f.rs.table[1].res_dir), joined({"/" + std::string(60, 'h'), dir}));
    ASSERT_TRUE(build_destination(f.rs, 1));
    EXPECT_EQ(std::string(f.rs.dest_path), joined({head, dir}) + name);

    // Without a drive the directory part is the whole 127 characters.
    const std::string bare_head(63, 'h');
    copy_field(f.rs.settings.head_path, bare_head);
    f.rule(1, ".DOC", std::string(63, 'd'));
    resolve_destinations(f.rs);
    EXPECT_EQ(std::strlen(f.rs.table[1].res_dir), 127u);
    ASSERT_TRUE(build_destination(f.rs, 1));
    EXPECT_EQ(std::string(f.rs.dest_path), joined({bare_head, std::string(63, 'd'), name}));

    // An other_path of 63 characters and a long name stay whole as well.
    const std::string other = std::string(62, 'o') + "/";
    copy_field(f.rs.settings.other_path, other);
    ASSERT_TRUE(build_destination(f.rs, -1));
    EXPECT_EQ(std::string(f.rs.dest_path), other + name);
}

TEST(destinations, check_wants_other_path_first) {
    dest_fixture f;
    f.rule(1, ".DOC", "");
    EXPECT_EQ(check_destinations(f.rs), run_end::end_fail);
    EXPECT_EQ(f.sys.err, dos("'OTHER_PATH'が設定されていません\n"));
    EXPECT_EQ(f.sys.out, "");
}

TEST(destinations, check_names_the_first_defined_slot_without_directory) {
    dest_fixture f;
    copy_field(f.rs.settings.other_path, "ETC");
    f.rule(1, ".DOC", "DOC");
    f.rule(2, "", "");    // occupies its slot without defining it: never examined
    f.rule(3, ".C", "");  // a short extension: NUL bytes in the message
    f.rule(4, ".TXT", "");
    EXPECT_EQ(check_destinations(f.rs), run_end::end_fail);
    EXPECT_EQ(f.sys.err, bytes("*.C\0\0") + dos("のコピー先が指定されていません\n"));
}

TEST(destinations, check_reads_all_of_a_four_byte_extension_and_passes_a_good_table) {
    dest_fixture f;
    copy_field(f.rs.settings.other_path, "ETC");
    f.rule(1, ".DOC", "DOC");
    EXPECT_EQ(check_destinations(f.rs), run_end::go_on);
    EXPECT_EQ(f.sys.err, "");

    // Slot 63 is examined too; slot 0 never is.
    f.rule(0, "", "");
    std::memcpy(f.rs.table[0].ext, archive_ext, sizeof archive_ext);
    f.rule(63, ".HTM", "");
    EXPECT_EQ(check_destinations(f.rs), run_end::end_fail);
    EXPECT_EQ(f.sys.err, dos("*.HTMのコピー先が指定されていません\n"));
}

TEST(destinations, listing_stops_at_the_first_undefined_slot) {
    dest_fixture f;
    copy_field(f.rs.settings.head_path, "C:/ARC");
    copy_field(f.rs.settings.other_path, "C:/ETC");
    f.rs.settings.dest_drive = 'E';  // shown only when a destination is built
    f.rule(1, ".DOC", "DOC", 0);
    f.rule(2, ".C", "", 1);
    f.rule(3, "DOC", "D:/X", 2);  // no leading '.': the listing writes one anyway
    f.rule(4, ".H", "");
    f.rule(5, "", "SKIPPED");
    f.rule(6, ".TXT", "NOT/SHOWN");
    resolve_destinations(f.rs);
    list_destinations(f.rs);
    const std::string expected = crlf(
        "head_path    = [C:/ARC]\n"
        "other_path   = [C:/ETC]\n"
        "Ext.(Lvl) drv  directry\n"
        "[ 1] .DOC (0) -> C: " + joined({"/ARC", "DOC"}) + "\n" +
        bytes("[ 2] .C\0\0 (1) -> C: ") + joined({"/ARC", ""}) + "\n" +
        bytes("[ 3] .OC\0 (2) -> C: /ARCD:/X\n") + bytes("[ 4] .H\0\0 (0) -> C: ") +
        joined({"/ARC", ""}) + "\n");
    EXPECT_EQ(f.sys.out, expected);
    EXPECT_EQ(f.sys.err, "");
}

TEST(destinations, listing_pads_the_drive_and_converts_host_text) {
    dest_fixture f;
    copy_field(f.rs.settings.other_path, "その他");
    f.rule(1, ".TXT", "文書", -1);
    resolve_destinations(f.rs);
    list_destinations(f.rs);
    EXPECT_EQ(f.sys.out, dos("head_path    = []\n"
                             "other_path   = [その他]\n"
                             "Ext.(Lvl) drv  directry\n"
                             "[ 1] .TXT (-1) ->    文書\n"));
}

}  // namespace

namespace {

// The folders a run sorts into, by identity: any spelling of one of them, a
// folder below one, and a folder that merely holds one.
TEST(sort_folders, a_folder_is_known_however_spelled_and_below_them) {
    scratch_dir scratch;
    const std::string root = scratch.path();
    // head_path holds 63 bytes.
    if (root.size() > 50) GTEST_SKIP() << "a scratch folder too long for head_path: " << root;
    for (const char* d : {"/sorted/DOC/deep", "/misc", "/keep/inner", "/out/TXT"})
        std::filesystem::create_directories(root + d);
    dest_fixture f;
    copy_field(f.rs.settings.head_path, root + "/sorted");
    copy_field(f.rs.settings.other_path, root + "/misc/");
    f.rule(1, ".DOC", "DOC");
    f.rule(2, ".TXT", "../out/TXT");  // below head_path: sorted/../out/TXT
    resolve_destinations(f.rs);
    const sort_folders dests = find_sort_folders(f.rs);
    EXPECT_EQ(dests.ids.size(), 4u);

    struct folder_case {
        std::string folder;
        bool is;     ///< is_sort_folder
        bool below;  ///< in_sort_folder
    };
    const folder_case cases[] = {
        {root + "/sorted", true, true},
        {root + "/sorted/", true, true},
        {root + "/keep/../sorted/./", true, true},
        {root + "/sorted/DOC/", true, true},
        {root + "/sorted/DOC/deep", false, true},
        {root + "/misc", true, true},
        {root + "/out/TXT/", true, true},
        {root + "/out", false, false},
        {root + "/keep/inner/", false, false},
        {root, false, false},
        {root + "/missing/", false, false},
    };
    for (const folder_case& c : cases) {
        EXPECT_EQ(is_sort_folder(f.rs, dests, c.folder), c.is) << c.folder;
        EXPECT_EQ(in_sort_folder(f.rs, dests, c.folder), c.below) << c.folder;
    }
}

}  // namespace
