/*
 * Writes small configuration files into a scratch folder, loads them with load_config, and
 * compares the return value, the settings, the sort table and the error text with what is
 * expected. Most inputs sit in one table of cases, which a single test runs through with fresh
 * state for each; separate tests inject open and read failures or look at what a load leaves
 * behind. The helpers that derive the configuration's path and cut a value out of a line are also
 * tested directly, from tables of their own.
 */
#include "run/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "support/fault_services.h"
#include "support/sandbox.h"
#include "text/text_field.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder with the program path "<dir>/prog.exe", whose
// configuration is "<dir>/prog.CFG".
class config_fixture : public ::testing::Test {
  protected:
    // Nothing is created at this path. Only the name matters, since load_config derives the
    // configuration's path from it, and cfg() must stay the same path with .CFG in place of .exe.
    std::string program() const { return dir_ + "/prog.exe"; }
    std::string cfg() const { return dir_ + "/prog.CFG"; }

    // The order of these members matters: sys_ is built over *host_, rs_ over sys_, and dir_ from
    // scratch_. Members are constructed in the order of declaration and destroyed in reverse, so
    // moving one up would use an object that does not exist yet.
    std::unique_ptr<dos_services> host_ = make_host_services();
    fault_services sys_{*host_};
    run_state rs_{sys_};
    scratch_dir scratch_;
    const std::string dir_ = scratch_.path();
};

// What one slot of the table must hold after the load. The priority is the number derived from the
// rule's letter, 0 for A, 1 for B and 2 for C, and bad letters have expected values too.
struct slot_expect {
    std::string ext;  ///< up to four bytes; NUL-padded for the comparison
    int priority;
    std::string dir;
};

// One configuration text with everything the load must leave behind. The defaults describe a load
// that succeeds, prints no error and sets nothing, so a case states only where it differs.
struct config_case {
    std::string what;
    std::string text;
    std::vector<slot_expect> slots;  ///< slots 1, 2, ...; every later slot stays zero
    run_end result = run_end::go_on;
    std::string err;  ///< UTF-8; "{path}" stands for the configuration's path
    std::string head_path, other_path;
    bool show_members = false;
    std::string preset_head;  ///< head_path as the command line left it

    // Marks the case as one that ends the run, with the exact error text. Like the setters below
    // it returns *this, so calls can be chained in any order on the temporary that when() returns,
    // and the finished case is copied into the list before that temporary dies.
    config_case& fails(std::string message, run_end r = run_end::end_fail) {
        result = r;
        err = std::move(message);
        return *this;
    }
    config_case& head(std::string v) {
        head_path = std::move(v);
        return *this;
    }
    config_case& other(std::string v) {
        other_path = std::move(v);
        return *this;
    }
    config_case& members() {
        show_members = true;
        return *this;
    }
    // Unlike the other setters, this gives an input, not an expectation: the table test copies it
    // into head_path before the load. What must be there afterwards still has to be given with
    // head().
    config_case& after_command_line_head(std::string v) {
        preset_head = std::move(v);
        return *this;
    }
};

// Starts a case from its name, text and slots. Text with a NUL inside must arrive as a std::string
// built with an explicit length, as the NUL cases do, or it would end at that NUL.
config_case when(std::string what, std::string text, std::vector<slot_expect> slots = {}) {
    config_case c;
    c.what = std::move(what);
    c.text = std::move(text);
    c.slots = std::move(slots);
    return c;
}

// Pads to the full width of the field, so that ".C" becomes ".C\0\0" and stray bytes behind a
// short extension make the comparison fail. A text longer than four bytes would be cut here
// without notice.
std::string ext4(const std::string& e) {
    std::string r = e;
    r.resize(4, '\0');
    return r;
}

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

// Gives lines "A:.E01=D01", "A:.E02=D02" and so on, all with the letter A and so with priority 0.
// Up to 99 the extension is exactly four bytes and fills its field; the cases use at most 70.
std::string rules(int count) {
    std::string t;
    for (int i = 1; i <= count; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "A:.E%02d=D%02d\n", i, i);
        t += line;
    }
    return t;
}

// The slots that rules() must produce, built from the same number formats; change the two
// together. The case with 70 rules asks for only 63 of these, since the later lines must not be
// read.
std::vector<slot_expect> rule_slots(int count) {
    std::vector<slot_expect> v;
    for (int i = 1; i <= count; ++i) {
        char e[16], d[16];
        std::snprintf(e, sizeof e, ".E%02d", i);
        std::snprintf(d, sizeof d, "D%02d", i);
        v.push_back({e, 0, d});
    }
    return v;
}

// The odd priorities follow from one sum: bit 5 of the first byte is cleared, 'A' is subtracted,
// and the result is kept in a signed byte. So 'c' gives 2, a newline 10 - 65 = -55, and a blank
// becomes 0 and gives -65, the same as NUL. Byte E1 becomes C1, and 193 - 65 = 128 wraps to -128;
// C2 gives 129, which wraps to -127.
std::vector<config_case> config_cases() {
    // The number in the message is that of the slot being filled, not of the line in the file:
    // comments, option lines and path lines do not take a slot.
    const std::string bad1 = "1番目の拡張子の優先度が不正です\n";
    const std::string bad2 = "2番目の拡張子の優先度が不正です\n";
    const std::string layout = "Error in CFG file.({path})\n";
    std::vector<slot_expect> slots62 = rule_slots(62);
    // The failing line still marks its slot: after 62 good rules, "X:bad" leaves 'X' - 'A' = 23 as
    // the priority of slot 63, with the extension and folder empty.
    slots62.push_back({"", 'X' - 'A', ""});
    return {
        // The sample file, whole and line by line.
        when("sample file",
             "; destinations for archives\nhead_path = C:\\ARC\nOTHER_PATH = C:\\ARC\\ETC\n"
             "A:.DOC = DOC\nB:.C=SRC\nc:.TXT = TEXT ; plain text\n/V\n",
             {{".DOC", 0, "DOC"}, {".C", 1, "SRC"}, {".TXT", 2, "TEXT"}})
            .head("C:\\ARC")
            .other("C:\\ARC\\ETC")
            .members(),
        when("comment", "; destinations for archives\n"),
        when("head path line", "head_path = C:\\ARC\n").head("C:\\ARC"),
        when("other path line", "OTHER_PATH = C:\\ARC\\ETC\n").other("C:\\ARC\\ETC"),
        when("rule A", "A:.DOC = DOC\n", {{".DOC", 0, "DOC"}}),
        when("rule B", "B:.C=SRC\n", {{".C", 1, "SRC"}}),
        when("rule c with comment", "c:.TXT = TEXT ; plain text\n", {{".TXT", 2, "TEXT"}}),
        when("option line", "/V\n").members(),
        when("option line with -", "-v\n").members(),

        // Rule lines.
        when("no = gives an empty dir", "A:.C SRC\n", {{".C", 0, ""}}),
        when("nothing after =", "A:.C=\nB:.H= \n", {{".C", 0, ""}, {".H", 1, ""}}),
        when("fifth character stays in the line", "A:.HTML=WEB\n", {{".HTM", 0, "WEB"}}),
        when("four characters then newline", "A:.DOC\n", {{".DOC", 0, ""}}),
        when("newline stored in the field", "A:.C\n", {{".C\n", 0, ""}}),
        when("blank after : empties the field", "A: .DOC = DOC\nB:.C=SRC\n",
             {{"", 0, "DOC"}, {".C", 1, "SRC"}}),
        when("= right after :", "A:=X\n", {{"", 0, "X"}}),
        when("tabs", "A:.C\t=\tSRC\n", {{".C", 0, "SRC"}}),
        when("value ends at a blank", "A:.C=SRC EXTRA\n", {{".C", 0, "SRC"}}),
        when("value with comment", "A:.DOC=C:\\ARC\\DOC ; comment\n",
             {{".DOC", 0, "C:\\ARC\\DOC"}}),
        when("; ends the field", "A:.C;=SRC\n", {{".C", 0, ""}}),
        when("no dot", "A:DOC=DOC\n", {{"DOC", 0, "DOC"}}),
        when("dir cut at 63", "A:.C=" + repeat('d', 70) + "\n", {{".C", 0, repeat('d', 63)}}),
        when("same extension twice", "A:.C=ONE\nB:.C=TWO\n", {{".C", 0, "ONE"}, {".C", 1, "TWO"}}),
        when("no line end at the end", "A:.C=SRC", {{".C", 0, "SRC"}}),
        when("lone CR is kept", "A:.C=SR\rC\n", {{".C", 0, "SR\rC"}}),
        when("CR LF reads as newline", "A:.C=SRC\r\nB:.H\r\n", {{".C", 0, "SRC"}, {".H\n", 1, ""}}),
        when("0x1A ends the file", "A:.C=SRC\n\032B:.H=INC\n", {{".C", 0, "SRC"}}),
        when("0x1A inside a line", "A:.C=SR\032C\n", {{".C", 0, "SR"}}),
        when("NUL ends the field", std::string("A:.C\0=SRC\n", 10), {{".C", 0, ""}}),
        when("NUL ends the value", std::string("A:.C=SR\0C\n", 10), {{".C", 0, "SR"}}),
        when("Shift_JIS bytes kept", "A:.\x83\x5C=\x95\x5C\x83\x5C\n",
             {{".\x83\x5C", 0, "\x95\x5C\x83\x5C"}}),
        when("dir cut before a character", "A:.C=" + repeat('d', 61) + "表\n",
             {{".C", 0, repeat('d', 61)}}),
        when("dir of 63 bytes ends in a character", "A:.C=" + repeat('d', 60) + "表表\n",
             {{".C", 0, repeat('d', 60) + "表"}}),
        when("byte order mark at the start", std::string("\xEF\xBB\xBF") + "A:.C=SRC\n",
             {{".C", 0, "SRC"}}),

        // Bad rule lines: the slot keeps the priority read, the run ends.
        when("empty line", "A:.C=SRC\n\nB:.H=INC\n", {{".C", 0, "SRC"}, {"", '\n' - 'A', ""}})
            .fails(bad2),
        when("blank line", " \n", {{"", -'A', ""}}).fails(bad1),
        when("NUL first", std::string("\0A:.C=X\n", 8), {{"", -'A', ""}}).fails(bad1),
        when("letter D", "D:.C=X\n", {{"", 3, ""}}).fails(bad1),
        when("at sign", "@:.C=X\n", {{"", -1, ""}}).fails(bad1),
        when("signed 8-bit priority", "\xE1:.C=X\n", {{"", -128, ""}}).fails(bad1),
        when("signed 8-bit priority 2", "\xC2:.C=X\n", {{"", -127, ""}}).fails(bad1),
        when("missing :", "A.C=SRC\n", {{"", 0, ""}}).fails(layout),
        when("letter alone", "b", {{"", 1, ""}}).fails(layout),
        when("comment after the letter", "A;:.C=X\n", {{"", 0, ""}}).fails(layout),

        // Head and other path lines, and option lines.
        when("first head line wins", "H=ONE\nhead=TWO\n").head("ONE"),
        when("head line without = leaves it empty", "H\nH = X\n").head("X"),
        when("head value cut at 63", "H=" + repeat('h', 70) + "\n").head(repeat('h', 63)),
        when("head value cut before a character", "H=" + repeat('h', 62) + "表\n")
            .head(repeat('h', 62)),
        when("option value cut before a character", "/O" + repeat('o', 58) + "表\n")
            .other(repeat('o', 58)),
        when("other value cut at 63", "O=" + repeat('o', 70) + "\n").other(repeat('o', 63)),
        when("NUL in a head line", std::string("H\0=X\n", 5)),
        when("head line after the command line's /H", "H=CFG\n")
            .after_command_line_head("CMD")
            .head("CMD"),
        when("option line replaces the command line's /H", "/HD:\\X\nH=CFG\n")
            .after_command_line_head("CMD")
            .head("D:\\X"),
        when("option line cut at a blank", "/H C:\\ARC\nH = D:\\Y\n")
            .after_command_line_head("CMD")
            .head("D:\\Y"),
        when("option line cut at a tab", "/Ofoo\tbar\n").other("foo"),
        when("option line cut at ;", "/V;comment\n").members(),
        when("option value cut at 60", "/O" + repeat('o', 70) + "\n").other(repeat('o', 60)),
        when("bad option", "A:.C=SRC\n/X junk\nB:.H=INC\n", {{".C", 0, "SRC"}})
            .fails("Unexpected option \"/X\".\n"),
        when("lone /", "/\n").fails("Unexpected option \"/\".\n"),

        // Long lines: 249 characters a read, the rest read as the next line.
        when("rest of a long rule line is a line", "A:.C=" + repeat('x', 244) + "B:.H=INC\n",
             {{".C", 0, repeat('x', 63)}, {".H", 1, "INC"}}),
        when("line end of a 249-character line is an empty line",
             "A:.C=" + repeat('x', 244) + "\nB:.H=INC\n",
             {{".C", 0, repeat('x', 63)}, {"", '\n' - 'A', ""}})
            .fails(bad2),
        when("248 characters and the line end are one read",
             "A:.C=" + repeat('x', 243) + "\nB:.H=INC\n",
             {{".C", 0, repeat('x', 63)}, {".H", 1, "INC"}}),
        when("rest of a long option line", "/O" + repeat('y', 247) + "A:.C=X\n", {{".C", 0, "X"}})
            .other(repeat('y', 60)),
        when("rest of a long comment is a line", ";" + repeat('c', 248) + "A:.C=X\n",
             {{".C", 0, "X"}}),
        when("long line of NUL bytes", std::string(600, '\0'), {{"", -'A', ""}}).fails(bad1),

        // Reading stops once slot 63 is filled.
        when("63 rules then a bad line", rules(63) + "X:bad\n/X\n", rule_slots(63)),
        when("70 rules", rules(70), rule_slots(63)),
        when("62 rules then a bad line", rules(62) + "X:bad\n", slots62)
            .fails("63番目の拡張子の優先度が不正です\n"),
    };
}

// Puts the path where the placeholder stands; 6 is the length of "{path}". The scratch folder's
// name is known only while the test runs, so the table cannot hold it. Only the first placeholder
// is replaced, and a text without one comes back as it was.
std::string replace_path(std::string s, const std::string& path) {
    std::size_t at = s.find("{path}");
    if (at != std::string::npos) s.replace(at, 6, path);
    return s;
}

TEST_F(config_fixture, table) {
    for (const config_case& c : config_cases()) {
        SCOPED_TRACE(c.what);
        // Each case gets its own state, because a load adds to what it finds: a head_path left by
        // the case before would keep this one's head line from taking effect.
        run_state rs(sys_);
        copy_field(rs.settings.head_path, c.preset_head);
        // sys_ is shared by all the cases, so the message of an earlier failing case has to go
        // before this one's is compared.
        sys_.err.clear();
        spit(cfg(), c.text);
        EXPECT_EQ(load_config(rs, program()), c.result);
        // The path is put in first and the whole message converted afterwards, because the table
        // holds UTF-8 while the captured error text is compared in the form dos() gives.
        EXPECT_EQ(sys_.err, dos(replace_path(c.err, cfg())));
        EXPECT_EQ(std::string(rs.settings.head_path), c.head_path);
        EXPECT_EQ(std::string(rs.settings.other_path), c.other_path);
        EXPECT_EQ(rs.settings.show_members, c.show_members);
        // Every slot is looked at, not just the expected ones, so a rule stored in the wrong place
        // is caught. Slot 0 must stay zero as well: the first rule goes to slot 1, which is why
        // the list is read at s - 1.
        for (std::size_t s = 0; s < sort_slots; ++s) {
            const sort_entry& e = rs.table[s];
            SCOPED_TRACE("slot " + std::to_string(s));
            if (s >= 1 && s <= c.slots.size()) {
                const slot_expect& x = c.slots[s - 1];
                // The length is given because an extension of four bytes, such as ".DOC", fills
                // the field and leaves no room for a NUL.
                EXPECT_EQ(std::string(e.ext, 4), ext4(x.ext));
                EXPECT_EQ(e.priority, x.priority);
                EXPECT_EQ(std::string(e.dir), x.dir);
            } else {
                EXPECT_EQ(std::string(e.ext, 4), std::string(4, '\0'));
                EXPECT_EQ(e.priority, 0);
                EXPECT_EQ(e.dir[0], '\0');
            }
        }
    }
}

// Loads the same lines with both kinds of line end and expects identical memory, so a CR kept in
// any field would show. The lines cover comments, both paths, rules and options.
TEST_F(config_fixture, crlf_file_reads_like_lf_file) {
    const std::string lf =
        "; destinations\nhead_path = C:\\ARC\nOTHER_PATH = C:\\ARC\\ETC\nA:.DOC = DOC\n"
        "B:.C=SRC\nc:.TXT = TEXT ; plain text\nA:.H\nA:.LZH\n/V\n/BOUT.BAT\n/CXCOPY\n";
    std::string crlf_text;
    for (char ch : lf) crlf_text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);

    run_state a(sys_), b(sys_);
    spit(cfg(), lf);
    ASSERT_EQ(load_config(a, program()), run_end::go_on);
    spit(cfg(), crlf_text);
    ASSERT_EQ(load_config(b, program()), run_end::go_on);
    EXPECT_EQ(std::memcmp(&a.settings, &b.settings, sizeof a.settings), 0);
    ASSERT_EQ(a.table.byte_size(), b.table.byte_size());
    // memcmp also sees the bytes after the NUL in each field, which a string comparison would pass
    // over. The sizes are asserted equal first, since one length is used for both tables.
    EXPECT_EQ(std::memcmp(a.table.data(), b.table.data(), a.table.byte_size()), 0);
    EXPECT_STREQ(b.settings.batch_name, "OUT.BAT");
    EXPECT_STREQ(b.settings.copy_cmd, "XCOPY");
    // "A:.H" is the fourth rule. Its extension has only three characters before the next line, so
    // the newline lands in the field, and it must be a plain LF with no CR before it. ".LZH" on
    // the line after has four characters and takes no newline.
    EXPECT_EQ(std::string(b.table[4].ext, 4), std::string(".H\n\0", 4));
    EXPECT_EQ(sys_.err, "");
}

// No file is written first, so the scratch folder is empty of it. The message names the full path
// that was tried.
TEST_F(config_fixture, missing_file) {
    EXPECT_EQ(load_config(rs_, program()), run_end::end_fail);
    EXPECT_EQ(sys_.err, dos("コンフィグファイル(" + cfg() + ")が見つかりません\n"));
}

// The file exists here, but the first open for reading is refused. The user gets the same message
// as for a missing file, and no rule reaches the table.
TEST_F(config_fixture, open_failure_reads_as_missing) {
    spit(cfg(), "A:.C=SRC\n");
    sys_.fail(svc_call::open_read, 1, dos_error::access_denied);
    EXPECT_EQ(load_config(rs_, program()), run_end::end_fail);
    EXPECT_EQ(sys_.err, dos("コンフィグファイル(" + cfg() + ")が見つかりません\n"));
    EXPECT_EQ(rs_.table[1].ext[0], '\0');
}

// The open succeeds and the first read fails. Taken for the end of the file, this would look like
// an empty configuration, which is valid and lets the run go on with no rules at all.
TEST_F(config_fixture, read_failure_is_unreadable_not_empty) {
    spit(cfg(), "A:.C=SRC\n");
    sys_.fail(svc_call::read, 1);
    EXPECT_EQ(load_config(rs_, program()), run_end::end_fail);
    EXPECT_EQ(sys_.err, dos("コンフィグファイル(" + cfg() + ")が見つかりません\n"));
    EXPECT_EQ(rs_.table[1].ext[0], '\0');
}

// Lines taken in before the failure stay in the table: slot 1 is filled although the load fails.
// The return value, not the table, tells whether the configuration is complete.
TEST_F(config_fixture, read_failure_after_some_lines) {
    // More than one buffer of the reader, so that a second read is needed.
    std::string text = "A:.C=SRC\n" + std::string(5000, ';') + "\nB:.H=INC\n";
    spit(cfg(), text);
    sys_.fail(svc_call::read, 2);
    EXPECT_EQ(load_config(rs_, program()), run_end::end_fail);
    EXPECT_EQ(sys_.err, dos("コンフィグファイル(" + cfg() + ")が見つかりません\n"));
    EXPECT_EQ(std::string(rs_.table[1].ext, 2), ".C");
    EXPECT_EQ(rs_.table[2].ext[0], '\0');
}

// A folder stands where the file should be. Whether the open or the read refuses it, the result
// must be the same failure and message.
TEST_F(config_fixture, a_directory_is_unreadable) {
    fs::create_directory(cfg());
    EXPECT_EQ(load_config(rs_, program()), run_end::end_fail);
    EXPECT_EQ(sys_.err, dos("コンフィグファイル(" + cfg() + ")が見つかりません\n"));
}

// The usage text goes to the standard output and the error output stays empty, since asking for it
// is no failure. Slot 2 shows that the lines after the option are not read.
TEST_F(config_fixture, usage_option_ends_the_run_with_status_zero) {
    spit(cfg(), "A:.C=SRC\n/?\nB:.H=INC\n");
    EXPECT_EQ(load_config(rs_, program()), run_end::end_ok);
    EXPECT_EQ(sys_.err, "");
    // rfind with position 0 can match only at the very start, so this checks how the output begins
    // and leaves the rest of the usage text open.
    EXPECT_EQ(sys_.out.rfind(dos(" < Hakowake.EXE >"), 0), 0u);
    EXPECT_EQ(rs_.table[2].ext[0], '\0');
}

TEST_F(config_fixture, the_file_is_closed_on_every_way_out) {
    // A run that ends on a bad line leaves no handle behind: the reader's
    // handle is the next one a new open gets.
    spit(cfg(), "A:.C=SRC\nX:bad\n");
    // POSIX gives an open the lowest free descriptor. If this one is 5 and the load left a handle
    // open, that handle would hold 5 and the later open would get 6.
    int before = ::open(cfg().c_str(), O_RDONLY);
    ASSERT_GE(before, 0);
    ::close(before);
    EXPECT_EQ(load_config(rs_, program()), run_end::end_fail);
    int after = ::open(cfg().c_str(), O_RDONLY);
    EXPECT_EQ(after, before);
    ::close(after);
}

struct path_case {
    const char* program;
    const char* config;
};

// The file name is cut at its first dot, not its last: "hako.v2.exe" gives "hako.CFG". Dots before
// the last slash, backslash or drive colon do not count, so "/opt/tools.v2/hakowake" keeps its
// folder and just gains .CFG. An empty program path gives ".CFG" alone.
const path_case path_cases[] = {
    {"/usr/local/bin/hakowake", "/usr/local/bin/hakowake.CFG"},
    {"/home/me/.local/bin/hakowake", "/home/me/.local/bin/hakowake.CFG"},
    {"/opt/tools.v2/hakowake", "/opt/tools.v2/hakowake.CFG"},
    {"/opt/tools.v2/hakowake.exe", "/opt/tools.v2/hakowake.CFG"},
    {"C:\\TOOLS.V2\\HAKOWAKE.EXE", "C:\\TOOLS.V2\\HAKOWAKE.CFG"},
    {"C:\\HAKOWAKE.EXE", "C:\\HAKOWAKE.CFG"},
    {"C:HAKOWAKE.EXE", "C:HAKOWAKE.CFG"},
    {"HAKOWAKE.EXE", "HAKOWAKE.CFG"},
    {"hakowake", "hakowake.CFG"},
    {"hako.v2.exe", "hako.CFG"},
    {"/x/hakowake.", "/x/hakowake.CFG"},
    {"", ".CFG"},
};

TEST(config_path_for, table) {
    for (const auto& c : path_cases) EXPECT_EQ(config_path_for(c.program), c.config) << c.program;
    // A long host path is kept whole: a shortened one would name another file.
    std::string deep = "/" + std::string(300, 'd') + "/hakowake";
    EXPECT_EQ(config_path_for(deep), deep + ".CFG");
}

// One line, the most bytes its value may take, and the value expected. The limit does not include
// the closing NUL.
struct value_case {
    std::string text;
    std::size_t max;
    std::string value;
};

// The value starts after the first '=', past blanks and tabs, and ends at the next blank, tab or
// newline; "=a=b" therefore gives "a=b". The limit counts bytes but does not split a UTF-8
// character: with room for 3, "ab" plus the two bytes of é would need 4, so only "ab" is kept.
const value_case value_cases[] = {
    {"H=X", 63, "X"},
    {"head_path = C:\\ARC", 63, "C:\\ARC"},
    {"no equals sign", 63, ""},
    {"", 63, ""},
    {"x=", 63, ""},
    {"x= \t ", 63, ""},
    {"=\t\tv\n", 63, "v"},
    {"= a b", 63, "a"},
    {"=a=b", 63, "a=b"},
    {"a\n=b", 63, "b"},
    {"=abcdef", 3, "abc"},
    {"=abc", 3, "abc"},
    {"=ab\xc3\xa9", 3, "ab"},    // the cut would split é
    {"=a\xe8\xa1\xa8", 3, "a"},  // or 表
    {"=\xe8\xa1\xa8", 3, "\xe8\xa1\xa8"},
    {"=ab\xe8\xa1", 3, "ab\xe8"},  // not UTF-8: bytes of their own
    {"=ab\ncd", 63, "ab"},
    {"=ab\tcd", 63, "ab"},
};

TEST(config_value, table) {
    for (const auto& c : value_cases) {
        char target[64];
        // The fill makes leftovers visible: where the value is cut at 3 bytes, a missing NUL would
        // let Z characters show up behind it. It also proves that a line without a value writes an
        // empty string and does not leave the target alone.
        std::memset(target, 'Z', sizeof target);
        config_value(c.text.c_str(), c.max, target);
        EXPECT_EQ(std::string(target), c.value) << c.text;
    }
}

// With a limit of 4 the function may touch five bytes, the four of the value and the NUL. The
// three after them must still hold the fill, so a caller has to provide max + 1 bytes and no more.
TEST(config_value, writes_at_most_max_and_the_nul) {
    char target[8];
    std::memset(target, 'Z', sizeof target);
    config_value("=abcdefghijkl", 4, target);
    EXPECT_EQ(std::string(target, 5), std::string("abcd\0", 5));
    EXPECT_EQ(std::string(target + 5, 3), "ZZZ");
}

}  // namespace
