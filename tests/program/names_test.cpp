// Names and values as people write them: the steps of a destination, patterns
// that end in '.', names beyond ASCII in the extension window, and limits
// that fall inside a character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");

// The console line of one file: "%-12s ---> %-10s", counted in code page
// 932 bytes.
std::string line(const std::string& name, const std::string& dest) {
    std::string shown = sjis(name), to = sjis(dest);
    if (shown.size() < 12) shown.resize(12, ' ');
    if (to.size() < 10) to.resize(10, ' ');
    return shown + " ---> " + to + "\r\n";
}

std::string times(const std::string& s, std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

struct steps_case {
    const char* what;
    const char* config;
    const char* existing_dir;  ///< below the sandbox root, or empty
    std::string out;
    const char* doc_copy;     ///< where A.DOC lands, below the sandbox root
    const char* readme_copy;  ///< where README lands
    bool dot_name = false;    ///< a step begins with '.', which some hosts hide
};

// Each destination names its directories with steps a shell takes as they
// stand: ".", "..", a dot directory, an empty step.
TEST(names, destination_steps_are_created_and_copied_into) {
    const steps_case cases[] = {
        {"other path ./new", "head_path = out\nother_path = ./new\nA:.DOC = DOC\n", "",
         line("A.DOC", joined({"out", "DOC", "A.DOC"})) +
             line("README", joined({"./new", "README"})),
         "work/out/DOC/A.DOC", "work/new/README"},
        {"head path ../sorted", "head_path = ../sorted\nother_path = ETC\nA:.DOC = DOC\n", "",
         line("A.DOC", joined({"../sorted", "DOC", "A.DOC"})) +
             line("README", joined({"ETC", "README"})),
         "sorted/DOC/A.DOC", "work/ETC/README"},
        // Wine gives every name that begins with '.' the hidden attribute.
        {"head path in a dot directory",
         "head_path = .cache/sorted\nother_path = ETC\nA:.DOC = DOC\n", "work/.cache",
         line("A.DOC", joined({".cache/sorted", "DOC", "A.DOC"})) +
             line("README", joined({"ETC", "README"})),
         "work/.cache/sorted/DOC/A.DOC", "work/ETC/README", true},
        {"empty step in the other path", "head_path = out\nother_path = out//ETC\nA:.DOC = DOC\n",
         "",
         line("A.DOC", joined({"out", "DOC", "A.DOC"})) +
             line("README", joined({"out//ETC", "README"})),
         "work/out/DOC/A.DOC", "work/out/ETC/README"},
        {"head path ending in a separator, rule from the root",
         "head_path = out/\nother_path = ETC\nA:.DOC = /DOC\n", "",
         line("A.DOC", joined({"out//DOC", "A.DOC"})) + line("README", joined({"ETC", "README"})),
         "work/out/DOC/A.DOC", "work/ETC/README"},
    };
    for (const auto& c : cases) {
        if (c.dot_name && host_hides_dot_names) continue;
        SCOPED_TRACE(c.what);
        sandbox sb;
        sb.write_config(c.config);
        if (c.existing_dir[0] != '\0') sb.make_dir(c.existing_dir);
        sb.write_file("work/in/A.DOC", "doc");
        sb.write_file("work/in/README", "readme");
        program_result r = sb.run({"in/*.*"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(sb.read_file(c.doc_copy), "doc");
        EXPECT_EQ(sb.read_file(c.readme_copy), "readme");
        EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header);
    }
}

// A pattern that ends in '.' finds the names without an extension.
TEST(names, a_final_dot_asks_for_names_without_an_extension) {
    const struct {
        const char* pattern;
        std::vector<const char*> found;
    } cases[] = {
        {"in/*.", {"AB", "README"}},
        {"in/A*.", {"AB"}},
        {"in/README.", {"README"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        sandbox sb;
        sb.write_config("other_path = ETC\nA:.B = B\n");
        for (const char* n : {"A.B", "AB", "README", "README.TXT"})
            sb.write_file(std::string("work/in/") + n, n);
        program_result r = sb.run({c.pattern});
        std::string out;
        for (const char* n : c.found) out += line(n, joined({"ETC", n}));
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        for (const char* n : c.found) EXPECT_EQ(sb.read_file(std::string("work/ETC/") + n), n);
    }
}

// The name's dot lies at byte 18 of its code page 932 form, as the DOS
// program saw it, though at byte 27 of its UTF-8 form.
TEST(names, the_extension_window_counts_code_page_932_bytes) {
    sandbox sb;
    sb.write_config("head_path = out\nother_path = ETC\nA:.DOC = DOC\n");
    const std::string near = times("表", 9) + ".DOC", far = times("表", 15) + ".DOC";
    sb.write_file("work/in/" + near, "near");
    sb.write_file("work/in/" + far, "far");
    program_result r = sb.run({"in/*.DOC"});
    EXPECT_EQ(r.out, line(near, joined({"out", "DOC", near})) + line(far, joined({"ETC", far})));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read_file("work/out/DOC/" + near), "near");
    EXPECT_EQ(sb.read_file("work/ETC/" + far), "far");
}

// Each limit falls on the second byte of a character; the value ends before it.
TEST(names, a_limit_never_splits_a_character) {
    const std::string hyo = "表";
    {
        // /H and /O hold 60 bytes, the configuration's values 63.
        sandbox sb;
        sb.write_config("O=" + times("o", 62) + hyo + "\nA:.DOC = " + times("d", 61) + hyo + hyo +
                        "\n");
        program_result r = sb.run({"/L", "/H" + times("h", 59) + hyo});
        EXPECT_EQ(r.out,
                  crlf("head_path    = [" + times("h", 59) + "]\n" + "other_path   = [" +
                       times("o", 62) + "]\n" + "Ext.(Lvl) drv  directry\n" +
                       "[ 1] .DOC (0) ->    " + joined({times("h", 59), times("d", 61)}) + "\n"));
        r = sb.run({"/L", "/H", "/O" + times("p", 59) + hyo});
        EXPECT_EQ(r.out, crlf("head_path    = []\n"
                              "other_path   = [" +
                              times("p", 59) + "]\n" + "Ext.(Lvl) drv  directry\n" +
                              "[ 1] .DOC (0) ->    " + times("d", 61) + "\n"));
        EXPECT_EQ(r.status, 1);
    }
    {
        // The batch name holds 63 bytes, the copy command 30.
        sandbox sb;
        sb.write_config("head_path = out\nother_path = ETC\nA:.DOC = DOC\n");
        sb.write_file("work/in/A.DOC", "doc");
        const std::string script = times("b", 62);
        program_result r = sb.run({"in/A.DOC", "/B" + script + hyo, "/C" + times("c", 29) + hyo});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(tree(sb.path("work")),
                  (std::vector<std::string>{"HAKOWAKE.ERR", script, "in/", "in/A.DOC"}));
        EXPECT_EQ(sb.read_file("work/" + script),
                  crlf(batch_paths(times("c", 29) + " in/A.DOC out/DOC/A.DOC\n")));
    }
    {
        // The file pattern holds 159 bytes.
        sandbox sb;
        sb.write_config("O=ETC\n");
        const std::string spec = "in/" + times("f", 155);
        program_result r = sb.run({spec + hyo, "B"});
        EXPECT_EQ(r.err, "Can't load two files.(" + spec + "),(B)\r\n");
        EXPECT_EQ(r.status, 1);
    }
}

}  // namespace
