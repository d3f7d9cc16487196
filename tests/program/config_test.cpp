#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

// Destinations for everything, so that a configuration that reads well lets
// the run go on to the search, which finds nothing for this pattern.
const std::string nothing = "*.NONE";
const std::string not_found = dos("ファイルが見つかりません\n");

std::string rules(int count) {
    std::string t = "O=ETC\n";
    for (int i = 1; i <= count; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "A:.E%02d=D%02d\n", i, i);
        t += line;
    }
    return t;
}

std::string crlf_of(const std::string& lf) {
    std::string r;
    for (char c : lf) r += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return r;
}

struct message_case {
    const char* what;
    std::string config;
    std::string err;  ///< exact bytes; "{cfg}" stands for the configuration's path
};

TEST(config_file, messages) {
    const message_case cases[] = {
        {"bad priority letter", "O=ETC\nA:.C=SRC\nX:.H=INC\n",
         dos("2番目の拡張子の優先度が不正です\n")},
        {"empty line", "O=ETC\nA:.C=SRC\n\nB:.H=INC\n", dos("2番目の拡張子の優先度が不正です\n")},
        {"blank first line", " \nA:.C=SRC\n", dos("1番目の拡張子の優先度が不正です\n")},
        {"missing colon", "O=ETC\nA:.C=SRC\nB.H=INC\n", dos("Error in CFG file.({cfg})\n")},
        {"unexpected option", "O=ETC\n/X junk\n", dos("Unexpected option \"/X\".\n")},
        {"invalid drive", "O=ETC\n/D1\n",
         dos("/Dオプションのドライブ指定(") + "\x11" + dos(":)が異常です\n")},
        {"drive without a letter", "/D\n",
         dos("/Dオプションのドライブ指定(") + std::string(1, '\0') + dos(":)が異常です\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox sb;
        sb.write_config(c.config);
        program_result r = sb.run({nothing});
        std::string err = c.err;
        std::size_t at = err.find("{cfg}");
        if (at != std::string::npos) err.replace(at, 5, sb.path("bin/hakowake.CFG"));
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
        // The run ended before the error log was opened.
        EXPECT_FALSE(sb.exists("work/HAKOWAKE.ERR"));
    }
}

TEST(config_file, missing) {
    sandbox sb;
    program_result r = sb.run({nothing});
    EXPECT_EQ(r.err,
              dos("コンフィグファイル(" + sb.path("bin/hakowake.CFG") + ")が見つかりません\n"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

TEST(config_file, a_directory_in_its_place_is_unreadable) {
    sandbox sb;
    sb.make_dir("bin/hakowake.CFG");
    program_result r = sb.run({nothing});
    EXPECT_EQ(r.err,
              dos("コンフィグファイル(" + sb.path("bin/hakowake.CFG") + ")が見つかりません\n"));
    EXPECT_EQ(r.status, 1);
}

TEST(config_file, usage_option_in_the_file_ends_with_status_zero) {
    sandbox sb;
    program_result usage = sb.run({});
    sb.write_config("O=ETC\nA:.C=SRC\n/?\n/X\n");
    program_result r = sb.run({nothing});
    EXPECT_EQ(r.out, usage.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(config_file, only_63_rules_are_read) {
    sandbox sb;
    // Lines after the 63rd rule line would each end the run if they were read.
    sb.write_config(rules(70) + "X:bad\n/?\n/X\n");
    program_result r = sb.run({nothing});
    EXPECT_EQ(r.err, not_found);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);

    // One rule fewer, and the bad line is the 63rd rule line.
    sb.write_config(rules(62) + "X:bad\n");
    r = sb.run({nothing});
    EXPECT_EQ(r.err, dos("63番目の拡張子の優先度が不正です\n"));
    EXPECT_EQ(r.status, 1);
}

TEST(config_file, crlf_reads_like_lf) {
    const std::string texts[] = {
        "; sample\nhead_path = C:\\ARC\nOTHER_PATH = ETC\nA:.DOC = DOC\nB:.C=SRC\n/V\n",
        "O=ETC\nA:.C=SRC\n/Xyz\n",
        "O=ETC\nA:.C=SRC\n\n",
        "O=ETC\nA:.C=SRC\nB.H=INC\n",
    };
    for (const std::string& lf : texts) {
        SCOPED_TRACE(lf);
        sandbox sb;
        sb.write_config(lf);
        program_result a = sb.run({nothing});
        sb.write_config(crlf_of(lf));
        program_result b = sb.run({nothing});
        EXPECT_EQ(b.err, a.err);
        EXPECT_EQ(b.out, a.out);
        EXPECT_EQ(b.status, a.status);
    }
    // The CR of a CR LF line end never reaches an option word.
    sandbox sb;
    sb.write_config(crlf_of("O=ETC\n/Xyz\n"));
    EXPECT_EQ(sb.run({nothing}).err, dos("Unexpected option \"/Xyz\".\n"));
}

// Editors on Windows begin the file with a UTF-8 byte order mark; only there
// is it skipped.
TEST(config_file, a_byte_order_mark_at_the_start_is_skipped) {
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        std::string config, err;
    } cases[] = {
        {"\xEF\xBB\xBFO=ETC\r\nA:.C=SRC\r\n", not_found},
        {bom + "A:.C=SRC\nO=ETC\n", not_found},
        {"O=ETC\n" + bom + "A:.C=SRC\n", dos("1番目の拡張子の優先度が不正です\n")},
        {"\xEF\xBB\xBF\xEF\xBB\xBFO=ETC\n", dos("1番目の拡張子の優先度が不正です\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        sandbox sb;
        sb.write_config(c.config);
        program_result r = sb.run({nothing});
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
    }
}

TEST(config_file, end_of_file_byte_ends_the_file) {
    sandbox sb;
    sb.write_config("O=ETC\nA:.C=SRC\n\x1A/X\n");
    program_result r = sb.run({nothing});
    EXPECT_EQ(r.err, not_found);
    EXPECT_EQ(r.status, 1);
}

// The configuration is found beside the program even when the program's
// directory name holds a dot; a file named after the directory is not used.
TEST(config_file, found_beside_a_program_in_a_dotted_directory) {
    sandbox sb;
    sb.make_dir("tools.v2");
    std::string exe = sb.path("tools.v2/hakowake");
    fs::copy_file(HAKOWAKE_BINARY, exe);
    fs::permissions(exe, fs::perms::owner_all);
    sb.write_file("tools.CFG", "/X\n");
    sb.write_file("tools.v2/hakowake.CFG", "O=ETC\nA:.C=SRC\n");
    run_options opt;
    program_result r = run_process(exe, {nothing}, opt, sb.path("work"));
    EXPECT_EQ(r.err, not_found);
    EXPECT_EQ(r.status, 1);

    // Started through a link elsewhere, the program still reads the file
    // beside its real path.
    sb.make_dir("links.d");
    fs::create_symlink(exe, sb.path("links.d/hk"));
    r = run_process(sb.path("links.d/hk"), {nothing}, opt, sb.path("work"));
    EXPECT_EQ(r.err, not_found);
    EXPECT_EQ(r.status, 1);

    fs::remove(sb.path("tools.v2/hakowake.CFG"));
    r = run_process(exe, {nothing}, opt, sb.path("work"));
    EXPECT_EQ(r.err, dos("コンフィグファイル(" + sb.path("tools.v2/hakowake.CFG") +
                         ")が見つかりません\n"));
    EXPECT_EQ(r.status, 1);
}

}  // namespace
