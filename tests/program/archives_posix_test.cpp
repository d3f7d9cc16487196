// Whole runs with --archives: ZIP, 7z, RAR, cab, ISO and tar files go where
// their members send them, exactly as the same names in an LZH archive do.
// The archives are made by the real archivers where Debian has one (zip,
// 7z, bsdtar, genisoimage), byte by byte where it has none (cab, RAR, RAR5).
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/archive_build.h"
#include "support/lzh_build.h"
#include "support/sandbox.h"

namespace {

const char* const rules =
    "head_path = out\n"
    "other_path = out/ETC\n"
    "A:.DOC = DOC\n"
    "B:.C = SRC\n"
    "B:.H = HDR\n"
    "C:.TXT = TXT\n"
    "A:.ME = ME\n";

const std::string note = archive_note();
const std::string heading = member_heading();
const std::string rule_line = member_rule();
// Compared byte for byte with the start of HAKOWAKE.ERR, so the spelling has to stay exactly as
// the program writes it.
const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");

std::string arrow(const std::string& dest) { return crlf("---> " + dest + "\n"); }
// True when none of the three write bits (owner, group, others) is set, which is the mark the
// program leaves on an archive it could not list.
bool read_only(const std::string& p) { return (mode_bits(p) & 0222) == 0; }
// The name column of the console line.
std::string column(const std::string& name) {
    // Pads to 12 bytes and adds one space; a longer name is kept whole and still gets the space.
    // "a.zip" becomes 13 bytes: 5 of name, 7 of padding and the separator.
    std::string s = name;
    if (s.size() < 12) s.resize(12, ' ');
    return s + " ";
}

/// One line of the member listing, as the program writes it (CR LF).
std::string member_line(const std::string& name, unsigned long size, int slot, char letter) {
    // The widths count bytes, so names must already be in the encoding the console shows. MAIN.C
    // of size 1 in slot 2 gives the name padded to 12, two spaces, the size right-aligned in 7,
    // then " No.02  B". A folder is written with slot -1 and letter '-', which prints as "No.-1
    // -".
    char buf[512];
    std::snprintf(buf, sizeof buf, "%-12s  %7lu No.%02d  %c\r\n", name.c_str(), size, slot, letter);
    return buf;
}

// A sandbox whose configuration is written before the test body starts, so a run can follow at
// once. Runs start in work/ below the root: a file written as "work/a.zip" is passed to sort() as
// "a.zip". A test that needs other rules calls write_config again before its first run.
struct folder : sandbox {
    folder() { write_config(rules); }
    program_result sort(std::vector<std::string> args, const std::vector<std::string>& env = {},
                        bool merged = true) const {
        run_options o;
        o.merged = merged;
        o.env = env;
        // Fixes the time zone for each run, so no result can depend on the zone of the machine.
        // `env` is a copy, so the caller's list is not changed.
        o.env.push_back("TZ=UTC");
        return run(args, o);
    }
    /// Runs a tool found on PATH in `dir` (below the root); false when it fails.
    bool tool(const std::string& dir, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {}) const {
        run_options o;
        o.env = env;
        // args[0] is the name of the tool and the rest are its arguments, so `args` must not be
        // empty.
        std::vector<std::string> rest(args.begin() + 1, args.end());
        std::string exe;
        // The search is done here because run_process is handed a full path. Without PATH it falls
        // back to /usr/bin.
        std::istringstream dirs(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin");
        // Stops at the first directory that holds an executable of that name, as a shell would,
        // but skips empty entries, which a shell takes as the current directory.
        for (std::string d; exe.empty() && std::getline(dirs, d, ':');)
            if (!d.empty() && ::access((d + "/" + args[0]).c_str(), X_OK) == 0)
                exe = d + "/" + args[0];
        // A missing tool fails the test rather than skipping it, so a machine without the
        // archivers cannot pass by testing less.
        if (exe.empty()) {
            ADD_FAILURE() << args[0] << " is not installed";
            return false;
        }
        // The tool starts in `dir`, so the relative member names given to it are stored without
        // the sandbox path. The archive it writes has to be named by an absolute path, or it would
        // land among the files being packed.
        program_result r = run_process(exe, rest, o, path(dir));
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
        return r.status == 0;
    }
};

/// Every archive of these members that the test can make: its name (the
/// format is the ending) and its bytes.
struct made {
    std::string name;
    std::string bytes;
};

// Writes the members below stage/, has each tool pack them into made/ and reads the results back;
// cab and RAR are built in memory from the same list. The ISO takes the whole of stage/, so the
// folder must be fresh for each set of members, or files of an earlier set would get into it.
std::vector<made> every_format(const folder& f, const std::vector<built_member>& members) {
    for (const built_member& m : members)
        if (!m.folder) f.write_file("stage/" + m.name, m.data);
    // Folder entries are left out of the command lines, because the files below them already bring
    // their paths. The hand-built cab and RAR archives do receive the folder entries, so the
    // formats differ in the folders they list.
    std::vector<std::string> names;
    for (const built_member& m : members)
        if (!m.folder) names.push_back(m.name);
    // Takes the head of the command by value and returns it with the member names added, so each
    // call builds its own command line.
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), names.begin(), names.end());
        return head;
    };
    // Absolute, since the tools run inside stage/.
    const std::string out = f.path("made/");
    f.make_dir("made");
    struct way {
        const char* name;
        std::vector<std::string> args;
    };
    // The name in each row must equal the file its command writes, because the loop below reads
    // that name back from made/. The -R and -J of genisoimage add Rock Ridge and Joliet names;
    // plain ISO 9660 names could not hold the lower case and Japanese ones used here.
    const way ways[] = {
        {"a.zip", with({"zip", "-q", "-X", out + "a.zip"})},
        {"a.7z", with({"7z", "a", "-bso0", "-bsp0", out + "a.7z"})},
        {"a.tar", with({"bsdtar", "-cf", out + "a.tar"})},
        {"a.tgz", with({"bsdtar", "-czf", out + "a.tgz"})},
        {"a.tar.gz", with({"bsdtar", "-czf", out + "a.tar.gz"})},
        {"a.tbz2", with({"bsdtar", "-cjf", out + "a.tbz2"})},
        {"a.tar.bz2", with({"bsdtar", "-cjf", out + "a.tar.bz2"})},
        {"a.txz", with({"bsdtar", "-cJf", out + "a.txz"})},
        {"a.tar.xz", with({"bsdtar", "-cJf", out + "a.tar.xz"})},
        {"a.tar.zst", with({"bsdtar", "--zstd", "-cf", out + "a.tar.zst"})},
        {"a.iso", {"genisoimage", "-quiet", "-R", "-J", "-input-charset", "utf-8", "-o",
                   out + "a.iso", "."}},
    };
    std::vector<made> all;
    for (const way& w : ways) {
        EXPECT_TRUE(f.tool("stage", w.args)) << w.name;
        all.push_back({w.name, f.read_file(std::string("made/") + w.name)});
    }
    all.push_back({"a.cab", cab_archive(members)});
    all.push_back({"a.rar", rar4_archive(members)});
    all.push_back({"b.rar", rar5_archive(members)});
    return all;
}

/// What a run shows of one archive: the member lines of its files, sorted
/// (formats keep their members in orders of their own, and list folders
/// differently), and the arrow line.
struct routed {
    std::vector<std::string> files;
    std::string arrow;
    std::string rest;  ///< everything else, the folder lines taken out
};

// Reduces the console output to what must be equal between formats. Lines split at LF and keep
// their CR, which is harmless because both sides of a comparison pass through here. `file_names`
// must be in the encoding of the output, and names with a space would not be recognised, since a
// name ends at the first space.
routed routing_of(const program_result& r, const std::string& name,
                  const std::set<std::string>& file_names) {
    routed got;
    std::istringstream in(r.merged);
    std::string line;
    while (std::getline(in, line)) {
        std::string first = line.substr(0, line.find(' '));
        // A member line whose name is not in the set is a folder; it is dropped on purpose and
        // does not go into `rest` either.
        if (line.find(" No.") != std::string::npos) {
            if (file_names.count(first) != 0) got.files.push_back(line);
        } else if (line.rfind("---> ", 0) == 0) {
            // Cuts the file name off the destination, as it differs for each archive. In "--->
            // out/DOC/a.zip" the last slash is at index 12, so 12 - 5 = 7 characters after the
            // arrow are kept: "out/DOC".
            got.arrow = line.substr(0, 5) + line.substr(5).substr(0, line.rfind('/') - 5);
        } else {
            got.rest += line + "\n";
        }
    }
    std::sort(got.files.begin(), got.files.end());
    // The name of the file itself is the archive's own.
    auto at = got.rest.find(column(name));
    if (at != std::string::npos) got.rest.replace(at, column(name).size(), "NAME ");
    return got;
}

TEST(archives, every_format_routes_as_the_same_names_in_an_lzh_archive) {
    // Sets of members whose strongest goes to a different place each.
    const std::vector<std::vector<built_member>> sets = {
        {{"README", "readme"}, {"docs", "", true}, {"docs/MANUAL.DOC", "doc"},
         {"src/MAIN.C", "int main;"}},
        {{"src/MAIN.H", "h"}, {"src/MAIN.C", "c"}, {"notes.TXT", "notes"}},
        {{"README", "r"}, {"Makefile", "all:"}},
        {{"表/ファイル.TXT", "utf-8"}, {"src.v2/MAIN.C", "a folder with a dot"}},
    };
    // Each set gets its own sandbox, so stage/ holds nothing from the set before. The LZH run
    // gives the expected routing, and the other formats are then compared with it.
    for (std::size_t k = 0; k < sets.size(); ++k) {
        const std::vector<built_member>& members = sets[k];
        folder f;
        std::vector<lzh_member> lzh;
        std::set<std::string> file_names;
        for (const built_member& m : members) {
            if (m.folder) continue;
            lzh_member l{m.name};
            // The listing prints sizes, so the LZH header must state the real length of the data,
            // or its member lines would differ from those of the other formats.
            l.packed = l.original = static_cast<std::uint32_t>(m.data.size());
            lzh.push_back(l);
            // The program prints names in Shift_JIS, so the set has to hold them in that form for
            // routing_of to find them.
            file_names.insert(sjis(m.name));
        }
        f.write_file("work/a.LZH", lzh_archive(lzh));
        const routed want = routing_of(f.sort({"a.LZH", "/V", "/B", "--archives"}), "a.LZH",
                                       file_names);
        // Guards the comparisons below: if no member line were recognised, empty lists would equal
        // each other and the test would prove nothing.
        EXPECT_EQ(want.files.size(), file_names.size());
        // A .lha file is an LZH archive, read by the program's own reader.
        std::vector<made> all = every_format(f, members);
        all.push_back({"a.lha", lzh_archive(lzh)});
        for (const made& m : all) {
            f.write_file("work/" + m.name, m.bytes);
            program_result r = f.sort({m.name, "/V", "/B", "--archives"});
            EXPECT_EQ(r.status, 0) << m.name;
            routed got = routing_of(r, m.name, file_names);
            EXPECT_EQ(got.files, want.files) << "set " << k << ", " << m.name;
            EXPECT_EQ(got.arrow, want.arrow) << "set " << k << ", " << m.name;
            EXPECT_EQ(got.rest, want.rest) << "set " << k << ", " << m.name;
        }
    }
}

TEST(archives, an_empty_archive_goes_to_other_path) {
    folder f;
    // The ZIP is a bare end record, 4 bytes of signature and 18 zero bytes, 22 in all, stating no
    // entries. The tar is its end mark, two zero blocks of 512 bytes. Both are valid and empty,
    // unlike a file of no bytes, which counts as damaged.
    const made empty[] = {
        {"a.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0')},
        {"a.tar", std::string(1024, '\0')},
        {"a.rar", rar4_archive({})},
        {"b.rar", rar5_archive({})},
        // Only a folder: folders are not matched.
        {"c.rar", rar5_archive({{"docs.DOC", "", true}})},
    };
    for (const made& m : empty) {
        f.write_file("work/" + m.name, m.bytes);
        program_result r = f.sort({m.name, "/B", "--archives"});
        EXPECT_EQ(r.merged, column(m.name) + note + arrow(joined({"out/ETC", m.name}))) << m.name;
        EXPECT_EQ(r.status, 0) << m.name;
    }
}

// Under --modern an archive whose members match no rule goes by its own
// name's rule where there is one; members that match still decide.
TEST(archives, under_modern_an_archive_that_no_member_routes_takes_its_own_rule) {
    folder f;
    // Replaces the configuration written by the constructor. The new rules go at the end, so the
    // earlier slots keep their numbers.
    f.write_config(std::string(rules) + "C:.rar = RAR\nC:.zip = ZIP\n");
    // In the first case the member matches nothing and .rar decides. In the second READ.ME matches
    // .ME, which must win over the .rar rule. In the third there is no member at all, which counts
    // the same as none matching.
    const struct {
        made archive;
        std::string dir;
    } cases[] = {
        {{"a.rar", rar4_archive({{"notes.xyz", "x"}})}, "RAR"},
        {{"b.rar", rar5_archive({{"READ.ME", "r"}})}, "ME"},
        {{"c.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0')}, "ZIP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive.name);
        f.write_file("work/" + c.archive.name, c.archive.bytes);
        program_result r = f.sort({c.archive.name, "--archives", "--modern", "--lang=en"});
        // With these options the expected text has no search note and ends in a plain LF, so the
        // helpers note and arrow() cannot be used here.
        EXPECT_EQ(r.merged, column(c.archive.name) + "---> " +
                                joined({"out", c.dir, c.archive.name}) + "\n");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(archives, quick_priority_takes_the_first_strong_member_in_archive_order) {
    // READ.ME (.ME, slot 6) before MANUAL.DOC (slot 1), both of priority A:
    // /P takes READ.ME and reads no further; without /P slot 1 wins.
    const std::vector<built_member> members = {
        {"MAIN.C", "c"}, {"READ.ME", "me"}, {"MANUAL.DOC", "doc"}};
    folder f;
    for (const built_member& m : members) f.write_file("stage/" + m.name, m.data);
    // The files are named one by one because their order in the archive is what is tested; packing
    // the directory would leave it to the tool.
    ASSERT_TRUE(f.tool("stage", {"zip", "-q", "-X", f.path("work/a.zip"), "MAIN.C", "READ.ME",
                                 "MANUAL.DOC"}));
    ASSERT_TRUE(f.tool("stage", {"bsdtar", "-czf", f.path("work/a.tgz"), "MAIN.C", "READ.ME",
                                 "MANUAL.DOC"}));
    f.write_file("work/a.cab", cab_archive(members));
    f.write_file("work/a.rar", rar4_archive(members));
    f.write_file("work/b.rar", rar5_archive(members));
    std::vector<lzh_member> lzh = {{"MAIN.C"}, {"READ.ME"}, {"MANUAL.DOC"}};
    // One, two and three are the lengths of "c", "me" and "doc", so the MAIN.C line shows the same
    // size for the LZH file as for the others.
    lzh[0].packed = lzh[0].original = 1;
    lzh[1].packed = lzh[1].original = 2;
    lzh[2].packed = lzh[2].original = 3;
    f.write_file("work/a.LZH", lzh_archive(lzh));
    // READ.ME ends the search before its own line is written, so the listing has MAIN.C alone
    // between heading and rule.
    const std::string quick = heading + member_line("MAIN.C", 1, 2, 'B') + rule_line;
    for (const char* name : {"a.LZH", "a.zip", "a.tgz", "a.cab", "a.rar", "b.rar"}) {
        program_result r = f.sort({name, "/V", "/P", "/B", "--archives"});
        EXPECT_EQ(r.merged, column(name) + note + quick + arrow(joined({"out", "ME", name})))
            << name;
        r = f.sort({name, "/B", "--archives"});
        EXPECT_EQ(r.merged, column(name) + note + arrow(joined({"out", "DOC", name}))) << name;
    }
    // Twelve runs came before, two for each name, yet one line is expected: each run with /B
    // starts the batch file anew. The last run was b.rar without /P, hence DOC.
    EXPECT_EQ(f.read_file("work/HAKOBE.BAT"),
              crlf(batch_paths("COPY b.rar out/DOC/b.rar\n")));
}

TEST(archives, archives_that_cannot_be_listed_are_marked_and_logged_and_the_run_goes_on) {
    folder f;
    f.write_file("stage/MANUAL.DOC", "doc");
    f.write_file("stage/MAIN.C", "c");
    ASSERT_TRUE(f.tool("stage", {"zip", "-q", "-X", f.path("made.zip"), "MANUAL.DOC", "MAIN.C"}));
    ASSERT_TRUE(f.tool("stage", {"bsdtar", "-cf", f.path("made.tar"), "MANUAL.DOC", "MAIN.C"}));
    // -mhe=on encrypts the header with the names, so nothing can be listed. The next archive lacks
    // it and keeps its names readable, which is why it is routed like any other at the end of this
    // test.
    ASSERT_TRUE(f.tool("stage", {"7z", "a", "-bso0", "-bsp0", "-psecret", "-mhe=on",
                                 f.path("locked.7z"), "MANUAL.DOC", "MAIN.C"}));
    ASSERT_TRUE(f.tool("stage", {"7z", "a", "-bso0", "-bsp0", "-psecret", f.path("data.7z"),
                                 "MANUAL.DOC", "MAIN.C"}));
    ASSERT_TRUE(f.tool("stage", {"zip", "-q", "-X", "-P", "secret", f.path("data.zip"),
                                 "MANUAL.DOC", "MAIN.C"}));
    const std::string zip = f.read_file("made.zip");
    const std::string tar = f.read_file("made.tar");
    const std::string damaged = "書庫が壊れているか、読めない形式です";
    const std::string encrypted = "書庫のヘッダが暗号化されています";
    const std::string wrong = "書庫の形式がファイル名の拡張子と違います";
    struct failing {
        const char* name;
        std::string bytes;
        std::string message;
    };
    // Three kinds of failure. The cut ZIP loses its last 30 bytes and with them the 22-byte end
    // record; noise.7z has the right signature and nothing valid after it; the tar stops at byte
    // 700, inside its second 512-byte block. The last four are intact archives under the ending of
    // another format.
    const failing cases[] = {
        {"cut.zip", zip.substr(0, zip.size() - 30), damaged},
        {"empty.zip", "", damaged},
        {"noise.7z", "7z\xBC\xAF\x27\x1C" + std::string(40, 'x'), damaged},
        {"cut.tar", tar.substr(0, 700), damaged},
        {"locked.7z", f.read_file("locked.7z"), encrypted},
        {"zip.7z", zip, wrong},
        {"tar.tgz", tar, wrong},
        {"zip.tar.xz", zip, wrong},
        {"tar.rar", tar, wrong},
    };
    for (const failing& c : cases) {
        f.write_file(std::string("work/in/") + c.name, c.bytes);
        program_result r = f.sort({std::string("in/") + c.name, "--archives"});
        // The message starts on a line of its own, as the search note leaves the cursor on the
        // name's line. A failed archive still gives exit status 0.
        EXPECT_EQ(r.merged, column(c.name) + note + "\r\n" + dos(c.message + "\n")) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_TRUE(read_only(f.path(std::string("work/in/") + c.name))) << c.name;
        EXPECT_EQ(f.read_file(std::string("work/in/") + c.name), c.bytes) << c.name;
        f.write_file("work/HAKOWAKE.ERR", "");
        remove_tree(f.path("work/in"));
    }
    // /M: logged, not marked; the run goes on to the next file; /V shows
    // no rule after the heading; a batch script gets no line for it.
    f.write_file("work/in/a.zip", zip.substr(0, 100));
    f.write_file("work/in/b.TXT", "b");
    program_result r = f.sort({"in/*.*", "--archives", "/M", "/V", "/B"});
    EXPECT_EQ(r.merged, column("a.zip") + note + heading + dos(damaged + "\n") +
                            column("b.TXT") + arrow(joined({"out", "TXT", "b.TXT"})));
    EXPECT_FALSE(read_only(f.path("work/in/a.zip")));
    // The name in the log is padded to 12 as on the console: "in/a.zip" has 8 characters, so 4
    // spaces follow.
    EXPECT_EQ(f.read_file("work/HAKOWAKE.ERR"),
              log_header + dos("ERROR:in/a.zip    （" + damaged + "）\n"));
    EXPECT_EQ(f.read_file("work/HAKOBE.BAT"), crlf(batch_paths("COPY in/b.TXT out/TXT/b.TXT\n")));
    // Encrypted data under names that can be read: routed by the names.
    for (const char* name : {"data.7z", "data.zip"}) {
        f.write_file(std::string("work/") + name, f.read_file(name));
        r = f.sort({name, "/B", "--archives"});
        EXPECT_EQ(r.merged, column(name) + note + arrow(joined({"out", "DOC", name}))) << name;
    }
}

TEST(archives, names_in_any_encoding_and_any_locale) {
    folder f;
    // Code page 932 names, as a Japanese Windows writes them into a ZIP
    // (no UTF-8 flag): 表 ends in the byte 0x5C.
    const std::string sjis_doc = "\x95\x5C\x8E\xA6.DOC";
    const std::string sjis_dir = "\x83\x5C\x83\x74\x83\x67";  // ソフト
    // In this encoding both the file and the folder name contain the byte 0x5C, which is the ASCII
    // backslash. Code that looked for separators byte by byte would split the names there.
    f.write_file("stage/sjis/" + sjis_doc, "doc");
    f.write_file("stage/sjis/" + sjis_dir + "/MAIN.C", "c");
    // The C locale makes zip store the names as raw bytes without marking them as UTF-8, so the
    // program has to work out the encoding itself.
    ASSERT_TRUE(f.tool("stage/sjis", {"zip", "-q", "-X", "-r", f.path("work/sjis.zip"), "."},
                       {"LANG=C", "LC_ALL=C"}));
    // UTF-8 names, flagged as such.
    f.write_file("stage/utf8/ファイル.DOC", "doc");
    f.write_file("stage/utf8/フォルダ/説明.TXT", "txt");
    ASSERT_TRUE(f.tool("stage/utf8", {"zip", "-q", "-X", "-r", f.path("work/utf8.zip"), "."},
                       {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}));
    ASSERT_TRUE(f.tool("stage/utf8", {"7z", "a", "-bso0", "-bsp0", f.path("work/utf8.7z"),
                                      "ファイル.DOC", "フォルダ/説明.TXT"},
                       {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}));
    // The folder prefix and MAIN.C come to 13 bytes, one more than the name column, so that line
    // is shifted right by one instead of being cut.
    const std::string sjis_listing = heading + member_line(sjis_dir + "/", 0, -1, '-') +
                                     member_line(sjis_dir + "/MAIN.C", 1, 2, 'B') +
                                     member_line(sjis_doc, 3, 1, 'A') + rule_line;
    const std::string utf8_doc = sjis("ファイル.DOC"), utf8_txt = sjis("フォルダ/説明.TXT");
    // The expected bytes are the same for each locale: neither reading the names nor printing them
    // may depend on the environment.
    for (const char* locale : {"C", "C.UTF-8", "POSIX"}) {
        std::vector<std::string> env = {std::string("LANG=") + locale,
                                        std::string("LC_ALL=") + locale};
        program_result r = f.sort({"sjis.zip", "/V", "/B", "--archives"}, env);
        EXPECT_EQ(r.merged, column("sjis.zip") + note + sjis_listing +
                                arrow(joined({"out", "DOC", "sjis.zip"})))
            << locale;
        // The two files are checked for single lines, not whole output, because zip -r also stores
        // folder entries while 7z is given just the two files.
        for (const char* name : {"utf8.zip", "utf8.7z"}) {
            r = f.sort({name, "/V", "/B", "--archives"}, env);
            EXPECT_NE(r.merged.find(member_line(utf8_doc, 3, 1, 'A')), std::string::npos)
                << locale << " " << name;
            EXPECT_NE(r.merged.find(member_line(utf8_txt, 3, 4, 'C')), std::string::npos)
                << locale << " " << name;
            EXPECT_NE(r.merged.find(arrow(joined({"out", "DOC", name}))), std::string::npos)
                << locale << " " << name;
        }
    }
}

TEST(archives, off_without_the_option_under_n_and_for_every_other_name) {
    folder f;
    f.write_file("stage/MANUAL.DOC", "doc");
    ASSERT_TRUE(f.tool("stage", {"zip", "-q", "-X", f.path("made.zip"), "MANUAL.DOC"}));
    const std::string zip = f.read_file("made.zip");
    // Names that only look like the formats, each holding a real ZIP.
    for (const char* name : {"a.jar", "a.gz", "a.zipx", "a.zip.bak", "a.ZIP", "b.zip"})
        f.write_file(std::string("work/in/") + name, zip);
    // The order is by byte value, so a.ZIP comes before a.gz ('Z' is 0x5A, 'g' is 0x67) and
    // a.zip.bak before a.zipx. No line has the search note, which shows that the files were not
    // opened as archives.
    const std::string plain = column("a.ZIP") + arrow(joined({"out/ETC", "a.ZIP"})) +
                              column("a.gz") + arrow(joined({"out/ETC", "a.gz"})) +
                              column("a.jar") + arrow(joined({"out/ETC", "a.jar"})) +
                              column("a.zip.bak") + arrow(joined({"out/ETC", "a.zip.bak"})) +
                              column("a.zipx") + arrow(joined({"out/ETC", "a.zipx"})) +
                              column("b.zip") + arrow(joined({"out/ETC", "b.zip"}));
    program_result r = f.sort({"in/*.*", "/B"});
    EXPECT_EQ(r.merged, plain);
    // /N switches the listing off even when --archives is given.
    r = f.sort({"in/*.*", "/B", "/N", "--archives"});
    EXPECT_EQ(r.merged, plain);
    r = f.sort({"in/*.*", "/B", "--archives"});
    // Now two of the six names are read: a.ZIP, as the ending is matched without regard to case,
    // and b.zip. The other four hold the same bytes but go to ETC, so the name decides, not the
    // contents. a.gz counts as a plain compressed file, not a tar.
    EXPECT_EQ(r.merged, column("a.ZIP") + note + arrow(joined({"out", "DOC", "a.ZIP"})) +
                            column("a.gz") + arrow(joined({"out/ETC", "a.gz"})) +
                            column("a.jar") + arrow(joined({"out/ETC", "a.jar"})) +
                            column("a.zip.bak") + arrow(joined({"out/ETC", "a.zip.bak"})) +
                            column("a.zipx") + arrow(joined({"out/ETC", "a.zipx"})) +
                            column("b.zip") + note + arrow(joined({"out", "DOC", "b.zip"})));
    EXPECT_EQ(f.read_file("work/HAKOBE.BAT"),
              crlf(batch_paths("COPY in/a.ZIP out/DOC/a.ZIP\nCOPY in/a.gz out/ETC/a.gz\n"
                               "COPY in/a.jar out/ETC/a.jar\nCOPY in/a.zip.bak out/ETC/a.zip.bak\n"
                               "COPY in/a.zipx out/ETC/a.zipx\nCOPY in/b.zip out/DOC/b.zip\n")));
}

TEST(archives, member_names_never_name_a_path_on_the_disk) {
    folder f;
    f.write_file("stage/MANUAL.DOC", "doc");
    f.write_file("stage/x.C", "c");
    // Never created, so its absence at the end shows that nothing was written through a member
    // name.
    const std::string victim = f.path("victim");
    // Names that climb out, or begin at the root, as a hostile archive holds them.
    ASSERT_TRUE(f.tool("stage", {"bsdtar", "--format=zip", "-P", "-cf", f.path("work/a.zip"),
                                 "-s", ",^MANUAL,../../victim/MANUAL,", "-s",
                                 ",^x.C," + victim + "/x.C,", "MANUAL.DOC", "x.C"}));
    ASSERT_TRUE(f.tool("stage", {"bsdtar", "-P", "-czf", f.path("work/a.tgz"), "-s",
                                 ",^MANUAL,../../victim/MANUAL,", "-s",
                                 ",^x.C," + victim + "/x.C,", "MANUAL.DOC", "x.C"}));
    // Taken after the archives are made and before the first run, so that the difference below
    // holds what the program wrote and nothing from the tools.
    const std::vector<std::string> before = tree(f.root());
    for (const char* name : {"a.zip", "a.tgz"}) {
        // The last-dot rule, or the first dot would be that of "../".
        program_result r = f.sort({name, "/V", "--archives", "--last-dot"});
        EXPECT_EQ(r.merged,
                  column(name) + note + heading + member_line("../../victim/MANUAL.DOC", 3, 1, 'A') +
                      member_line(victim + "/x.C", 1, 2, 'B') + rule_line +
                      arrow(joined({"out", "DOC", name})))
            << name;
        EXPECT_EQ(r.status, 0);
    }
    // Only the two copies and the error log are new.
    std::vector<std::string> after = tree(f.root());
    std::vector<std::string> added;
    // set_difference needs both lists sorted in the same order, so this relies on tree() returning
    // its paths sorted.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    EXPECT_EQ(added, (std::vector<std::string>{"work/HAKOWAKE.ERR", "work/out/", "work/out/DOC/",
                                               "work/out/DOC/a.tgz", "work/out/DOC/a.zip"}));
    EXPECT_FALSE(f.exists("victim"));
}

TEST(archives, hostile_archives_fail_cleanly_within_their_limits) {
    folder f;
    // One member more than a listing holds.
    f.write_file("work/in/many.zip", zip_of_many(500001, [](std::size_t i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%06zu.TXT", i);
        return std::string(name);
    }));
    // As many as it holds: routed.
    f.write_file("work/in/most.zip", zip_of_many(500000, [](std::size_t i) {
        // Just the last of the 500000 members is a .DOC. The archive can reach DOC only if the
        // listing was read to its very end; stopping early would give TXT.
        char name[16];
        std::snprintf(name, sizeof name, "f%06zu.%s", i, i == 499999 ? "DOC" : "TXT");
        return std::string(name);
    }));
    // A 7z whose header says it unpacks to 1 GiB (LZMA, a few bytes given).
    auto seven_zip = [](std::uint64_t unpacked, std::uint64_t claimed = 0) {
        std::string packed(16, '\0');
        std::string info = "\x17\x06";
        // Zero bytes are added as characters or with an explicit length, because a plain string
        // literal would end at the first one.
        info += '\0';                               // position of the packed stream
        info += '\x01';                             // one packed stream
        info += "\x09";                             // its size
        info += static_cast<char>(packed.size());
        info += '\0';
        info += "\x07\x0B\x01";                     // one folder, given here
        info += '\0';
        info += "\x01\x23\x03\x01\x01\x05\x5D";     // one coder: LZMA, 5 bytes of properties
        info += std::string("\x00\x00\x10\x00", 4);
        info += "\x0C\xFF";                          // its unpacked size, 8 bytes
        put_le(info, unpacked, 8);
        info += '\0';
        info += '\0';
        std::string tail;
        // Twenty bytes: the offset of the header counted from the end of the start header, its
        // length and its CRC. The offset is 16, the length of the packed data lying between them.
        put_le(tail, packed.size(), 8);
        put_le(tail, claimed != 0 ? claimed : info.size(), 8);
        put_le(tail, crc32_of(info), 4);
        std::string start = std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8);
        put_le(start, crc32_of(tail), 4);
        return start + tail + packed + info;
    };
    f.write_file("work/in/bomb.7z", seven_zip(std::uint64_t{1} << 30));
    // Under the budget the same header goes to the library, which finds its
    // stream broken.
    f.write_file("work/in/small.7z", seven_zip(4096));
    // A header said to run a TiB past the end of the file, declaring 16 GiB.
    f.write_file("work/in/past.7z", seven_zip(std::uint64_t{1} << 34, std::uint64_t{1} << 40));
    program_result r = f.sort({"in/*.*", "/B", "--archives", "--lang=en"});
    // "... searching" has 13 characters, and 13 backspaces take the cursor back over it. The files
    // come in name order: many.zip with 500001 members is refused while most.zip with 500000 is
    // routed, and small.7z passes the limit but is then reported as damaged. Each failure leaves
    // the run going and the exit status at 0.
    EXPECT_EQ(r.merged, column("bomb.7z") + "... searching" + std::string(13, '\b') + "\r\n" +
                            crlf("The headers of the archive go past the limits\n") +
                            column("many.zip") + "... searching" + std::string(13, '\b') +
                            "\r\n" + crlf("The headers of the archive go past the limits\n") +
                            column("most.zip") + "... searching" + std::string(13, '\b') +
                            arrow(joined({"out", "DOC", "most.zip"})) + column("past.7z") +
                            "... searching" + std::string(13, '\b') + "\r\n" +
                            crlf("The headers of the archive go past the limits\n") +
                            column("small.7z") +
                            "... searching" + std::string(13, '\b') + "\r\n" +
                            crlf("The archive is damaged or of a form that cannot be read\n"));
    EXPECT_EQ(r.status, 0);
}

}  // namespace
