// Hostile names and input: file names with control characters, invalid
// UTF-8, 255 bytes, a leading '-'; symbolic links as source and destination;
// configuration files holding every byte value; standard input closed or at
// its end at the same-name question. Each run ends as the rules say, writes
// nothing outside the destination tree, and loses nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

std::string pad(const std::string& s, std::size_t width) {
    return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

/// A found file's name line and arrow line, as shown.
std::string shown_lines(const std::string& name, const std::string& dest) {
    return crlf(pad(name, 12) + " ---> " + pad(dest, 10) + "\n");
}

/// A name on disk, how the console shows it (code page 932 where it
/// converts, the bytes otherwise), and whether the search finds it.
struct hostile_name {
    std::string name;
    std::string shown;
    bool found;
};

/// Where a found name goes: its extension is judged within its first 30
/// characters, so the longest name matches no rule.
std::string dest_dir(const hostile_name& h) {
    return h.name.find('.') < 30 ? "doc/" : "etc/";
}

/// The entries of one folder, links included as themselves.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<hostile_name> hostile_names() {
    std::string longest = std::string(251, 'n') + ".DOC";  // 255 bytes, the host's limit
    auto same = [](std::string n, bool found = true) { return hostile_name{n, n, found}; };
    return {
        same("ctl\x01\x02.DOC"),
        same("tab\there.DOC"),
        same("new\nline.DOC"),
        same("esc\x1b[2J.DOC"),
        same("bell\a.DOC"),
        same("del\x7f.DOC"),
        same("\xff\xfe.DOC"),                // not UTF-8
        same("\xc3(.DOC"),                   // a broken sequence
        same("\xe3\x81.DOC"),                // a sequence cut short
        same("emoji-\xf0\x9f\x98\x80.DOC"),  // UTF-8 that code page 932 lacks
        {"kana-\xe3\x81\x82.DOC", "kana-" + sjis("あ") + ".DOC", true},
        same(longest),
        same("-rf.DOC"),
        same("--help.DOC"),
        same("a b.DOC"),
        same("'quote.DOC"),
        same("$(touch PWNED).DOC"),
        same("`touch PWNED`.DOC"),
        same("semi;touch PWNED;.DOC"),
        same("amp&&touch PWNED.DOC"),
        same("pct%PATH%.DOC"),
        same("star*.DOC"),
        same("q?.DOC"),
        // Names the DOS view cannot express, and hidden names, are not found.
        same("colon:.DOC", false),
        same("back\\slash.DOC", false),
        same("\x95\x5c.DOC", false),  // a Shift_JIS pair whose second byte is '\'
        same(".hidden.DOC", false),
    };
}

std::string content_of(const std::string& name) {
    return "bytes of " + name + "\n";
}

/// Writes every hostile name into `dir` of the sandbox with its own bytes
/// and time; returns the found ones in the order of the search (by byte).
std::vector<hostile_name> place_names(const sandbox& sb, const std::string& dir) {
    std::vector<hostile_name> found;
    std::int64_t t = 1600000000LL * 1000000000LL;
    for (const hostile_name& h : hostile_names()) {
        sb.write_file(dir + "/" + h.name, content_of(h.name));
        set_mtime_ns(sb.path(dir + "/" + h.name), t += 1000000007);
        if (h.found) found.push_back(h);
    }
    std::sort(found.begin(), found.end(),
              [](const hostile_name& a, const hostile_name& b) { return a.name < b.name; });
    return found;
}

TEST(hostile_names, every_found_name_is_copied_whole_under_its_own_name) {
    sandbox sb;
    sb.write_config("O=etc\r\nA:.DOC=doc\r\n");
    std::vector<hostile_name> found = place_names(sb, "work/in");
    program_result r = sb.run({"in/*.*"});

    std::string out;
    for (const hostile_name& h : found) out += shown_lines(h.shown, dest_dir(h) + h.shown);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> want = {"HAKOWAKE.ERR", "doc/", "etc/", "in/"};
    for (const hostile_name& h : found) {
        std::string copy = "work/" + dest_dir(h) + h.name;
        want.push_back(dest_dir(h) + h.name);
        EXPECT_TRUE(sb.read_file(copy) == content_of(h.name)) << copy;
        EXPECT_EQ(mtime_ns(sb.path(copy)), mtime_ns(sb.path("work/in/" + h.name))) << copy;
    }
    for (const hostile_name& h : hostile_names()) {
        want.push_back("in/" + h.name);
        EXPECT_EQ(sb.read_file("work/in/" + h.name), content_of(h.name));
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(tree(sb.path("work")), want);
}

TEST(hostile_names, the_batch_script_names_every_file_safely_for_sh) {
    sandbox sb;
    sb.write_config("O=etc\r\nA:.DOC=doc\r\n");
    // Found in the current directory, so that the source paths begin with
    // the names themselves ("-rf.DOC").
    std::vector<hostile_name> found = place_names(sb, "work");
    sb.make_dir("work/doc");
    sb.make_dir("work/etc");
    program_result r = sb.run({"*.DOC", "/B", "/Ccp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string script = sb.read_file("work/HAKOBE.BAT");
    EXPECT_NE(script.find("cp ./-rf.DOC doc/-rf.DOC\r\n"), std::string::npos) << script;
    EXPECT_NE(script.find("cp 'a b.DOC' 'doc/a b.DOC'\r\n"), std::string::npos) << script;

    // The script, run by sh without its carriage returns, copies exactly the
    // found files and runs nothing hidden in their names.
    program_result sh =
        run_process("/bin/sh", {"-c", "tr -d '\\r' < HAKOBE.BAT | sh"}, {}, sb.path("work"));
    EXPECT_EQ(sh.status, 0) << sh.err;
    EXPECT_FALSE(sb.exists("work/PWNED"));
    std::vector<std::string> want;
    for (const hostile_name& h : found) {
        want.push_back(dest_dir(h) + h.name);
        EXPECT_TRUE(sb.read_file("work/" + dest_dir(h) + h.name) == content_of(h.name)) << h.name;
    }
    std::vector<std::string> copies = tree(sb.path("work/doc"));
    for (const std::string& e : tree(sb.path("work/etc"))) copies.push_back("etc/" + e);
    for (std::string& e : copies)
        if (e.rfind("etc/", 0) != 0) e = "doc/" + e;
    std::sort(want.begin(), want.end());
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, want);
}

TEST(hostile_names, every_found_name_is_moved_whole_under_its_own_name) {
    sandbox sb;
    sb.write_config("O=etc\r\nA:.DOC=doc\r\n");
    std::vector<hostile_name> found = place_names(sb, "work/in");
    std::vector<std::int64_t> stamps;
    for (const hostile_name& h : found) stamps.push_back(mtime_ns(sb.path("work/in/" + h.name)));
    program_result r = sb.run({"in/*.*", "--move"});

    std::string out;
    for (const hostile_name& h : found) out += shown_lines(h.shown, dest_dir(h) + h.shown);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> want = {"HAKOWAKE.ERR", "doc/", "etc/", "in/"};
    for (std::size_t i = 0; i < found.size(); ++i) {
        const hostile_name& h = found[i];
        std::string moved = "work/" + dest_dir(h) + h.name;
        want.push_back(dest_dir(h) + h.name);
        EXPECT_TRUE(sb.read_file(moved) == content_of(h.name)) << moved;
        EXPECT_EQ(mtime_ns(sb.path(moved)), stamps[i]) << moved;
    }
    // Only the names the search passes over stay.
    for (const hostile_name& h : hostile_names())
        if (!h.found) want.push_back("in/" + h.name);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(tree(sb.path("work")), want);
}

TEST(hostile_names, the_mkdir_script_creates_directories_whose_names_are_shell_syntax) {
    sandbox sb;
    sb.write_config("O=etc\r\nA:.DOC=doc\r\n");
    const std::string head = "h $(touch PWNED) `touch PWNED` ;&| 'q' \"d\" -x";
    sb.write_file("work/in/-rf.DOC", "r");
    sb.write_file("work/in/it's.DOC", "i");
    program_result r = sb.run({"in/*.*", "/B", "/Ccp", "--mkdir", "/H" + head});
    ASSERT_EQ(r.status, 0) << r.err;
    program_result sh =
        run_process("/bin/sh", {"-c", "tr -d '\\r' < HAKOBE.BAT | sh -e"}, {}, sb.path("work"));
    EXPECT_EQ(sh.status, 0) << sh.err;
    EXPECT_FALSE(sb.exists("work/PWNED"));
    EXPECT_EQ(sb.read_file("work/" + head + "/doc/-rf.DOC"), "r");
    EXPECT_EQ(sb.read_file("work/" + head + "/doc/it's.DOC"), "i");
    EXPECT_EQ(names_in(sb.path("work")),
              (std::vector<std::string>{"HAKOBE.BAT", "HAKOWAKE.ERR", head, "in"}));
}

// A symbolic link found as a source is read through; as a destination it is
// replaced by the copy, never written through to where it points.
TEST(hostile_names, symbolic_links_as_source_and_destination) {
    struct link_case {
        const char* what;
        const char* option;
        const char* dest_link;  ///< what work/doc/A.DOC points to, or nullptr
        int status;
        std::string err;
        std::string dest_bytes;  ///< work/doc/A.DOC afterwards (through the link)
    };
    const std::string source = "the source\n";
    const link_case cases[] = {
        {"destination links outside, overwritten", "/SO", "../../outside.txt", 0, "", source},
        {"destination links nowhere", "/SO", "../../nowhere/x.txt", 0,
         dos("同名ファイルがリードオンリーです。コピーしませんでした\n"), ""},
        {"destination links to the source", "/SO", "../in/A.DOC", 0, dos("コピーしませんでした\n"),
         source},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox sb;
        sb.write_config("O=etc\r\nA:.DOC=doc\r\n");
        sb.write_file("outside.txt", "outside the tree\n");
        sb.write_file("real/A.DOC", source);
        sb.make_dir("work/in");
        sb.make_dir("work/doc");
        fs::create_symlink("../../real/A.DOC", sb.path("work/in/A.DOC"));
        fs::create_symlink(c.dest_link, sb.path("work/doc/A.DOC"));
        program_result r = sb.run({"in/*.*", c.option, "/M"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(sb.read_file("outside.txt"), "outside the tree\n");
        EXPECT_EQ(sb.read_file("real/A.DOC"), source);
        EXPECT_TRUE(fs::is_symlink(sb.path("work/in/A.DOC")));
        EXPECT_EQ(sb.read_file("work/doc/A.DOC"), c.dest_bytes);
        EXPECT_FALSE(sb.exists("nowhere"));
        EXPECT_EQ(names_in(sb.path("work/doc")), std::vector<std::string>{"A.DOC"});
    }
}

// A source that failed is marked read-only; a link among the sources is not
// its file: the file it leads to, outside the tree, keeps its write bits,
// and the link is reported as not marked. An ordinary file beside it is
// marked as always.
TEST(hostile_names, a_link_among_the_sources_is_reported_not_marked) {
    sandbox sb;
    sb.write_config("O=etc\r\nA:.DOC=doc\r\n");
    sb.write_file("real/A.DOC", "outside the tree\n");
    ASSERT_EQ(::chmod(sb.path("real/A.DOC").c_str(), 0644), 0);
    sb.make_dir("work/in");
    fs::create_symlink("../../real/A.DOC", sb.path("work/in/A.DOC"));
    sb.write_file("work/in/B.DOC", "an ordinary file\n");
    ASSERT_EQ(::chmod(sb.path("work/in/B.DOC").c_str(), 0644), 0);
    sb.write_file("work/doc/A.DOC", "there\n");
    sb.write_file("work/doc/B.DOC", "there\n");
    program_result r = sb.run({"in/*.*", "/SI"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, dos("\a\a\a未コピーファイルの属性が変更できませんでした！\n"
                         "in/A.DOCはリードオンリー属性でマークされていません！\n"
                         "コピーしませんでした\n"
                         "コピーしませんでした\n"));
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              dos("---- Hakowake.EXE - Error infomation LOG ----\n"
                  "in/A.DOCはリードオンリー属性でマークされていません！\n"
                  "ERROR:in/A.DOC    （コピーしませんでした）\n"
                  "ERROR:in/B.DOC    （コピーしませんでした）\n"));
    EXPECT_EQ(mode_bits(sb.path("real/A.DOC")), 0644);
    EXPECT_EQ(mode_bits(sb.path("work/in/B.DOC")), 0444);
    EXPECT_TRUE(fs::is_symlink(sb.path("work/in/A.DOC")));
}

/// The /L listing of the table "O=etc", slot 1 ".DOC" to `slot1_dir`, and
/// optionally a slot 2.
std::string listing(const std::string& head, const std::string& slot1_dir,
                    const std::string& slot2 = "") {
    return crlf("head_path    = [" + head + "]\nother_path   = [etc]\nExt.(Lvl) drv  directry\n" +
                "[ 1] .DOC (0) ->    " + slot1_dir + "\n" + slot2);
}

// Every byte value as the first character of a configuration line: it names
// the kind of the line, or the line is a rule whose priority is refused.
TEST(hostile_config, every_byte_value_as_a_line_kind) {
    const std::string bad_priority = dos("2番目の拡張子の優先度が不正です\n");
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE("byte " + std::to_string(b));
        char c = static_cast<char>(b);
        sandbox sb;
        sb.write_config("O=etc\nA:.DOC=doc\n" + std::string(1, c) + ":.X=dir\n");
        program_result r = sb.run({"/L"});
        std::string out, err;
        if (c == ';' || c == 'O' || c == 'o' || c == 0x1A) {
            out = listing("", "doc");  // comment, other path already set, end of file
        } else if (c == 'H' || c == 'h') {
            out = listing("dir", "dir/doc");
        } else if (c == '/' || c == '-') {
            err = crlf("Unexpected option \"" + std::string(1, c) + ":.X=dir\".\n");
        } else if ((b | 0x20) >= 'a' && (b | 0x20) <= 'c' && b < 0x80) {
            std::string slot2 = "[ 2] .X";
            slot2 +=
                std::string(2, '\0') + " (" + std::to_string((b | 0x20) - 'a') + ") ->    dir\n";
            out = listing("", "doc", slot2);
        } else {
            err = bad_priority;
        }
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, 1);
    }
}

// Every byte value inside a directory value: stored as it is, except the
// bytes that end a value (NUL, blank, tab, ';') or the file (0x1A); a line
// end makes the rest a line of its own, a rule without a priority.
TEST(hostile_config, every_byte_value_inside_a_value) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE("byte " + std::to_string(b));
        char c = static_cast<char>(b);
        sandbox sb;
        sb.write_config("O=etc\nA:.DOC=d" + std::string(1, c) + "x\n");
        program_result r = sb.run({"/L"});
        std::string value = std::string("d") + c + "x";
        if (c == 0 || c == ' ' || c == '\t' || c == ';' || c == 0x1A) value = "d";
        std::string out = listing("", value), err;
        if (c == ':')
            out = crlf(
                "head_path    = []\nother_path   = [etc]\nExt.(Lvl) drv  "
                "directry\n[ 1] .DOC (0) -> d: x\n");
        if (c == '\n') {
            out = "";
            err = dos("2番目の拡張子の優先度が不正です\n");
        }
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, 1);
    }
}

// Standard input closed, or at its end, at the same-name question: the
// answer is I; keys that answer nothing ask again until then.
TEST(hostile_input, end_of_input_at_the_question_answers_i) {
    struct input_case {
        const char* what;
        bool closed;
        std::string keys;
    };
    const input_case cases[] = {
        {"closed", true, ""},
        {"empty", false, ""},
        {"keys that answer nothing, then the end", false, "x\r"},
    };
    const std::string heading = dos("同名のファイルがあります  --SIZE--  ---DATE---  --TIME--\n") +
                                dos("  コピー元ファイル ･････         7  2020-01-01  00:00:00\n") +
                                dos("  コピー先ファイル ･････         9  2021-06-30  12:34:56\n") +
                                sjis("[I]コピーしない  [N]新しい方をコピー  [O]上書きする ?");
    for (const input_case& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox sb;
        sb.write_config("O=etc\r\nA:.DOC=doc\r\n");
        sb.write_file("work/in/A.DOC", "source\n");
        sb.write_file("work/doc/A.DOC", "existing\n");
        set_mtime_ns(sb.path("work/in/A.DOC"), 1577836800LL * 1000000000LL);
        set_mtime_ns(sb.path("work/doc/A.DOC"), 1625056496LL * 1000000000LL);
        run_options opt;
        opt.close_stdin = c.closed;
        opt.stdin_data = c.keys;
        opt.env = {"TZ=UTC"};
        program_result r = sb.run({"in/*.*"}, opt);

        std::string out = shown_lines("A.DOC", "doc/A.DOC");
        for (char k : c.keys) out += heading + std::string(1, k) + "\r\n";
        out += heading + "\r\n";
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, dos("コピーしませんでした\n"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(sb.read_file("work/doc/A.DOC"), "existing\n");
        EXPECT_EQ(sb.read_file("work/in/A.DOC"), "source\n");
        EXPECT_EQ(mode_bits(sb.path("work/in/A.DOC")) & 0222, 0);  // marked read-only
    }
}

}  // namespace
