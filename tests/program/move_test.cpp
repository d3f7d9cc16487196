// Whole runs with --move: transferred files leave the source folder, whole
// and with their time stamps; read-only sources are copied and kept; files
// that are not transferred behave as without the option; /B refuses it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

// Each test fills a fresh sandbox, runs the whole program in it and compares console text, exit
// status, log and the files left behind. Most start from three_files, whose names are chosen to
// fit these rules, and three_arrows is the console text when all three files go through; a change
// to one of the three needs the others changed too. Tests that vary an option or a language loop
// over a table and build a new folder for each run, so no run sees what an earlier one moved. Time
// stamps and modes are set after the contents are written and before the program starts.
const char* const rules =
    "head_path = out\n"
    "other_path = out/ETC\n"
    "A:.DOC = DOC\n"
    "C:.TXT = TXT\n";

// Compared byte for byte, spelling included. A log equal to this alone means that the run reported
// no file.
const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");

// True only when owner, group and others all lack the write bit: 0444 & 0222 is 0, while 0644 &
// 0222 leaves 0200.
bool read_only(const std::string& p) {
    return (mode_bits(p) & 0222) == 0;
}

// The tail of a console line; callers put the file name before it, padded with blanks to 13
// columns.
std::string arrow(const std::string& dest) {
    return crlf("---> " + dest + "\n");
}

// A sandbox that has its configuration from construction on, so a test only adds files and runs.
// sort() keeps output and errors apart; a test that needs them interleaved calls run() with its
// own options.
struct folder : sandbox {
    folder() { write_config(rules); }
    program_result sort(const std::vector<std::string>& args) const {
        run_options o;
        // Fixed so that the time zone of the host has no influence on the run.
        o.env = {"TZ=UTC"};
        return run(args, o);
    }
};

// Nanoseconds since 1970, stamp_a being the later. Both are whole multiples of 100 ns, the unit of
// Windows file times, so they can be compared exactly there too.
const std::int64_t stamp_a = 1600000000123456700LL, stamp_b = 1500000000987654300LL;

// in/A.DOC goes to out/DOC (which exists), in/B.TXT to out/TXT and in/README
// to out/ETC (which do not).
void three_files(const folder& f) {
    f.write_file("work/in/A.DOC", "a doc");
    f.write_file("work/in/B.TXT", "b text");
    f.write_file("work/in/README", "read me");
    // Stamped only after writing, since a write sets the time anew. README gets no stamp, so its
    // time cannot be checked.
    set_mtime_ns(f.path("work/in/A.DOC"), stamp_a);
    set_mtime_ns(f.path("work/in/B.TXT"), stamp_b);
    f.make_dir("work/out/DOC");
}

// In the order in which the program handles the files. README has no extension and falls to
// other_path; out/ETC is one part because it comes whole from the configuration, while DOC and TXT
// are folders that a rule adds to out.
const std::string three_arrows = "A.DOC        " + arrow(joined({"out", "DOC", "A.DOC"})) +
                                 "B.TXT        " + arrow(joined({"out", "TXT", "B.TXT"})) +
                                 "README       " + arrow(joined({"out/ETC", "README"}));

TEST(move, transferred_files_leave_the_source_folder_whole_and_stamped) {
    folder f;
    three_files(f);
    program_result r = f.sort({"in/*.*", "--move"});
    EXPECT_EQ(r.out, three_arrows);  // as without the option
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // in/ is listed with nothing under it: the files leave, the emptied folder stays.
    EXPECT_EQ(
        tree(f.path("work")),
        (std::vector<std::string>{"HAKOWAKE.ERR", "in/", "out/", "out/DOC/", "out/DOC/A.DOC",
                                  "out/ETC/", "out/ETC/README", "out/TXT/", "out/TXT/B.TXT"}));
    EXPECT_EQ(f.read_file("work/out/DOC/A.DOC"), "a doc");
    EXPECT_EQ(f.read_file("work/out/TXT/B.TXT"), "b text");
    EXPECT_EQ(f.read_file("work/out/ETC/README"), "read me");
    EXPECT_EQ(mtime_ns(f.path("work/out/DOC/A.DOC")), stamp_a);
    EXPECT_EQ(mtime_ns(f.path("work/out/TXT/B.TXT")), stamp_b);
    // A read-only file is how the program marks a source it did not transfer; a moved file must
    // not arrive with that mark.
    EXPECT_FALSE(read_only(f.path("work/out/DOC/A.DOC")));
    EXPECT_EQ(f.read_file("work/HAKOWAKE.ERR"), log_header);
}

TEST(move, a_read_only_source_is_copied_and_kept_in_either_language) {
    struct language {
        std::vector<std::string> args;
        std::string message, log_line;
    };
    const language languages[] = {
        {{"in/*.*", "--move"},
         dos("コピー元がリードオンリーなので、コピー元を残しました\n"),
         dos("ERROR:in/A.DOC    （コピー元がリードオンリーなので、コピー元を残しました）\n")},
        {{"in/*.*", "--move", "--lang=en"},
         crlf("The source is read-only; it was copied and kept\n"),
         crlf("ERROR:in/A.DOC    (The source is read-only; it was copied and kept)\n")},
    };
    for (const language& l : languages) {
        folder f;
        three_files(f);
        ::chmod(f.path("work/in/A.DOC").c_str(), 0444);
        run_options o;
        // One stream shows that the message comes directly after the line of its own file, which
        // separate output and errors could not.
        o.merged = true;
        program_result r = f.run(l.args, o);
        EXPECT_EQ(r.merged, "A.DOC        " + arrow(joined({"out", "DOC", "A.DOC"})) + l.message +
                                "B.TXT        " + arrow(joined({"out", "TXT", "B.TXT"})) +
                                "README       " + arrow(joined({"out/ETC", "README"})));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(f.read_file("work/HAKOWAKE.ERR"), log_header + l.log_line);
        // The two files after the kept one have still left, so a source that must stay does not
        // end the run.
        EXPECT_EQ(tree(f.path("work/in")), std::vector<std::string>{"A.DOC"});
        EXPECT_EQ(f.read_file("work/in/A.DOC"), "a doc");
        EXPECT_TRUE(read_only(f.path("work/in/A.DOC")));
        EXPECT_EQ(f.read_file("work/out/DOC/A.DOC"), "a doc");
        EXPECT_EQ(mtime_ns(f.path("work/out/DOC/A.DOC")), stamp_a);
    }
}

// A partial download is the browser's file: a move passes it over, and the
// summary counts what was moved as moved, what was copied and kept apart.
TEST(move, a_partial_download_is_never_taken_and_the_summary_says_moved) {
    struct language {
        std::vector<std::string> args;
        std::string kept, summary;
    };
    // The counts add up: 2 processed are 1 moved and 1 copied with its source kept. The two
    // partial downloads are counted apart and are not among the processed.
    const language languages[] = {
        {{"in/*.*", "--move", "--summary"},
         dos("コピー元がリードオンリーなので、コピー元を残しました\n"),
         dos("集計: 処理 2  移動 1  コピーして元を残した 1  同名で移動せず 0  失敗 0"
             "  ダウンロード途中で飛ばした 2\n")},
        {{"in/*.*", "--move", "--summary", "--lang=en"},
         crlf("The source is read-only; it was copied and kept\n"),
         crlf("Summary: 2 processed, 1 moved, 1 copied (source kept), 0 not moved (same name), "
              "0 failed, 2 passed over (partial downloads)\n")},
    };
    for (const language& l : languages) {
        SCOPED_TRACE(l.args.back());
        folder f;
        f.write_file("work/in/A.DOC", "a doc");
        f.write_file("work/in/B.TXT", "b text");
        f.write_file("work/in/movie.mp4.crdownload", "half a movie");
        // The capitals check that the ending is recognised in either case.
        f.write_file("work/in/ubuntu.iso.PART", "half a disk");
        ::chmod(f.path("work/in/B.TXT").c_str(), 0444);
        run_options o;
        o.merged = true;
        program_result r = f.run(l.args, o);
        EXPECT_EQ(r.merged, "A.DOC        " + arrow(joined({"out", "DOC", "A.DOC"})) +
                                "B.TXT        " + arrow(joined({"out", "TXT", "B.TXT"})) + l.kept +
                                l.summary);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(tree(f.path("work/in")),
                  (std::vector<std::string>{"B.TXT", "movie.mp4.crdownload", "ubuntu.iso.PART"}));
        // There is no ETC/ here: a partial download matches no rule, yet it does not fall to
        // other_path either.
        EXPECT_EQ(tree(f.path("work/out")),
                  (std::vector<std::string>{"DOC/", "DOC/A.DOC", "TXT/", "TXT/B.TXT"}));
    }
}

// A run with the option and one without it, over the same folder: the file
// that is not transferred gets the same console lines, log line, mark and
// status; only the files that were transferred leave.
TEST(move, files_that_are_not_transferred_behave_as_without_the_option) {
    // prepare runs after three_files and puts the obstacle in place; failing names the one source
    // that must then stay. A null option adds nothing to the command line.
    struct not_moved {
        const char* what;
        const char* option;
        std::function<void(const folder&)> prepare;
        const char* failing;
    };
    const not_moved cases[] = {
        {"read-only destination", nullptr,
         [](const folder& f) {
             f.write_file("work/out/TXT/B.TXT", "old");
             ::chmod(f.path("work/out/TXT/B.TXT").c_str(), 0444);
         },
         "B.TXT"},
        {"skipped at the same-name question", "/SI",
         [](const folder& f) {
             f.write_file("work/out/TXT/B.TXT", "old");
             set_mtime_ns(f.path("work/out/TXT/B.TXT"), stamp_a);  // the same in both runs
         },
         "B.TXT"},
        {"newer destination kept", "/SN",
         [](const folder& f) {
             f.write_file("work/out/TXT/B.TXT", "old");
             // One day (86400 s) later than the source's stamp_b, so the destination is the newer
             // file and /SN keeps it.
             set_mtime_ns(f.path("work/out/TXT/B.TXT"), stamp_b + 86400000000000LL);
         },
         "B.TXT"},
        {"a file where a directory should be", nullptr,
         [](const folder& f) { f.write_file("work/out/ETC", "in the way"); }, "README"},
    };
    for (const auto& c : cases) {
        program_result runs[2];
        std::string logs[2], dests[2];
        // Pass 0 runs without --move and pass 1 with it, and the pass number is the index of the
        // results. Each pass prepares its own folder, because the first run already changes files
        // and marks a source.
        for (int moving = 0; moving < 2; ++moving) {
            folder f;
            three_files(f);
            c.prepare(f);
            std::vector<std::string> args = {"in/*.*"};
            if (c.option) args.emplace_back(c.option);
            if (moving) args.emplace_back("--move");
            run_options o;
            o.merged = true;
            o.env = {"TZ=UTC"};
            runs[moving] = f.run(args, o);
            logs[moving] = f.read_file("work/HAKOWAKE.ERR");
            dests[moving] = f.read_file("work/out/TXT/B.TXT");
            const std::string failing = std::string("work/in/") + c.failing;
            EXPECT_TRUE(f.exists(failing)) << c.what;
            // The source was written writable, so missing write bits are the mark this run has
            // set.
            EXPECT_TRUE(read_only(f.path(failing))) << c.what << ": marked as uncopied";
            // A.DOC comes first and is always transferred.
            EXPECT_EQ(f.exists("work/in/A.DOC"), moving == 0) << c.what;
            EXPECT_EQ(f.read_file("work/out/DOC/A.DOC"), "a doc") << c.what;
        }
        EXPECT_EQ(runs[1].merged, runs[0].merged) << c.what;
        EXPECT_EQ(runs[1].status, runs[0].status) << c.what;
        EXPECT_EQ(logs[1], logs[0]) << c.what;
        EXPECT_EQ(dests[1], dests[0]) << c.what;
        // Two equal logs could both lack the failure; this makes sure that the obstacle really
        // stopped the file.
        EXPECT_NE(logs[0].find(std::string("ERROR:in/") + c.failing), std::string::npos) << c.what;
    }
}

TEST(move, an_existing_destination_is_replaced_only_by_the_same_name_decision) {
    struct decision {
        const char* option;
        std::int64_t dest_stamp;
        bool replaced;
    };
    // The source has stamp_b and the destination lies a day to either side. /SO replaces even a
    // newer file; /SN replaces the older one and keeps the newer; /SI keeps the destination even
    // when it is older.
    const decision cases[] = {
        {"/SO", stamp_b + 86400000000000LL, true},
        {"/SN", stamp_b - 86400000000000LL, true},
        {"/SN", stamp_b + 86400000000000LL, false},
        {"/SI", stamp_b - 86400000000000LL, false},
    };
    for (const auto& c : cases) {
        folder f;
        f.write_file("work/in/B.TXT", "b text");
        set_mtime_ns(f.path("work/in/B.TXT"), stamp_b);
        f.write_file("work/out/TXT/B.TXT", "old");
        set_mtime_ns(f.path("work/out/TXT/B.TXT"), c.dest_stamp);
        program_result r = f.sort({"in/*.*", c.option, "--move"});
        EXPECT_EQ(r.status, 0) << c.option;
        EXPECT_EQ(f.read_file("work/out/TXT/B.TXT"), c.replaced ? "b text" : "old") << c.option;
        // A replaced file takes the source's stamp along with its contents; a kept one retains its
        // own.
        EXPECT_EQ(mtime_ns(f.path("work/out/TXT/B.TXT")), c.replaced ? stamp_b : c.dest_stamp)
            << c.option;
        // The source leaves exactly when its contents have reached the destination; otherwise it
        // would be lost.
        EXPECT_EQ(f.exists("work/in/B.TXT"), !c.replaced) << c.option;
        EXPECT_EQ(r.err, c.replaced ? "" : dos("コピーしませんでした\n")) << c.option;
        // No temporary of the overwrite is left beside the destination.
        EXPECT_EQ(tree(f.path("work/out/TXT")), std::vector<std::string>{"B.TXT"}) << c.option;
    }
}

TEST(move, batch_mode_refuses_it) {
    struct refused {
        std::vector<std::string> args;
        const char* config_line;
        std::string message;
    };
    const std::string ja =
        dos("--move は /B と同時に指定できません（バッチのコピーコマンドは /C で指定します）\n");
    // The refusal must not depend on how the two options meet: in either order, with a script name
    // attached to /B, or with /B coming from the configuration file.
    const refused cases[] = {
        {{"in/*.*", "/B", "--move"}, "", ja},
        {{"--move", "in/*.*", "/BOUT.BAT", "/Ccp"}, "", ja},
        {{"in/*.*", "--move"}, "/B\n", ja},
        {{"in/*.*", "/B", "--move", "--lang=en"},
         "",
         crlf("--move cannot be used with /B (the batch script's copy command is given with "
              "/C)\n")},
    };
    for (const auto& c : cases) {
        folder f;
        // Replaces the configuration the constructor wrote. The extra line goes before the rules,
        // and an empty one leaves them as they were.
        f.write_config(std::string(c.config_line) + rules);
        f.write_file("work/in/A.DOC", "a doc");
        program_result r = f.sort(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message);
        // Before anything is written: no script, no log.
        EXPECT_EQ(tree(f.path("work")), (std::vector<std::string>{"in/", "in/A.DOC"}));
    }
}

}  // namespace
