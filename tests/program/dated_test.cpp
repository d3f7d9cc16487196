// Whole runs with --dated: each file goes into folders named by its date,
// below the folder its rule gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

// Files with fixed local times are laid out in sandboxes, and the program's output, exit status
// and resulting tree are compared with what --dated should give. The tests cover folder names and
// kept stamps, equal results from a serial run and one with four jobs, and refusal of a bad option
// before anything is done. Under these rules .JPG files go below out/PIC and the rest below
// out/ETC.
const char* const rules = "head_path = out\nother_path = out/ETC\nA:.JPG = PIC\n";

TEST(dated, files_go_into_folders_of_their_local_modification_date_with_their_stamps) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/IMG_0001.JPG", "first");
    sb.write_file("work/in/notes.txt", "notes");
    // Two seconds before the year ends, with a fraction of a second added, so the folder depends
    // on local time and the copied stamp on the precision kept.
    const std::int64_t shot = local_ns(2026, 12, 31, 23, 59, 58) + 123456700;
    const std::int64_t written = local_ns(2027, 1, 2, 0, 0, 0);
    set_mtime_ns(sb.path("work/in/IMG_0001.JPG"), shot);
    set_mtime_ns(sb.path("work/in/notes.txt"), written);

    program_result r = sb.run({"in/*.*", "--dated=%Y/%m-%b", "--lang=en"});
    // out/ETC is passed as one part because other_path keeps the slash written in the rules, while
    // the separators the program adds are the host's. IMG_0001.JPG fills the 12 columns exactly;
    // notes.txt is padded to them.
    EXPECT_EQ(r.out, crlf("IMG_0001.JPG ---> " + joined({"out", "PIC", "2026", "12-Dec"}) + sep() +
                          "IMG_0001.JPG\n" + "notes.txt    ---> " +
                          joined({"out/ETC", "2027", "01-Jan", "notes.txt"}) + "\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree(sb.path("work/out")),
              (std::vector<std::string>{"ETC/", "ETC/2027/", "ETC/2027/01-Jan/",
                                        "ETC/2027/01-Jan/notes.txt", "PIC/", "PIC/2026/",
                                        "PIC/2026/12-Dec/", "PIC/2026/12-Dec/IMG_0001.JPG"}));
    EXPECT_EQ(sb.read_file("work/out/PIC/2026/12-Dec/IMG_0001.JPG"), "first");
    // The division rounds the stamp down to a multiple of stamp_step(): with a step of 1000 ns, a
    // fraction of 123456700 becomes 123456000.
    EXPECT_EQ(mtime_ns(sb.path("work/out/PIC/2026/12-Dec/IMG_0001.JPG")),
              shot / stamp_step() * stamp_step());
    EXPECT_EQ(mtime_ns(sb.path("work/out/ETC/2027/01-Jan/notes.txt")), written);

    // In Japanese the month's name is the Japanese one.
    sandbox ja;
    ja.write_config(rules);
    ja.write_file("work/in/IMG_0001.JPG", "first");
    set_mtime_ns(ja.path("work/in/IMG_0001.JPG"), shot);
    r = ja.run({"in/*.*", "--dated=%B"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree(ja.path("work/out")),
              (std::vector<std::string>{"PIC/", "PIC/12月/", "PIC/12月/IMG_0001.JPG"}));
}

TEST(dated, workers_and_keep_both_treat_a_dated_destination_as_any_other) {
    auto scene = [](sandbox& sb) {
        sb.write_config(rules);
        for (int i = 0; i < 40; ++i) {
            std::string name = "work/in/IMG_" + std::to_string(1000 + i) + ".JPG";
            sb.write_file(name, "photo " + std::to_string(i));
            // The months cycle through January to March: i = 1 gives IMG_1001.JPG in 2026/02,
            // where it meets the older picture, and i = 39 gives IMG_1039.JPG in 2026/01.
            set_mtime_ns(sb.path(name), local_ns(2026, 1 + i % 3, 10, 12, 0, 0));
        }
        // A picture of that name is in the dated folder already.
        sb.write_file("work/out/PIC/2026/02/IMG_1001.JPG", "older");
    };
    sandbox serial, workers;
    scene(serial);
    scene(workers);
    program_result one = serial.run({"in/*.*", "--dated=%Y/%m", "--keep-both", "--move"});
    program_result four =
        workers.run({"in/*.*", "--dated=%Y/%m", "--keep-both", "--move", "--jobs=4"});
    EXPECT_EQ(one.status, 0) << one.err;
    // The jobs may finish in another order, but the printed lines must not show it.
    EXPECT_EQ(four.out, one.out);
    EXPECT_EQ(four.err, one.err);
    EXPECT_EQ(four.status, one.status);
    EXPECT_EQ(tree(workers.path("work")), tree(serial.path("work")));
    // The trees are compared by name, so contents are checked separately: the older picture keeps
    // its name and the moved one takes the number.
    EXPECT_EQ(serial.read_file("work/out/PIC/2026/02/IMG_1001.JPG"), "older");
    EXPECT_EQ(serial.read_file("work/out/PIC/2026/02/IMG_1001 (1).JPG"), "photo 1");
    EXPECT_EQ(workers.read_file("work/out/PIC/2026/02/IMG_1001 (1).JPG"), "photo 1");
    EXPECT_EQ(workers.read_file("work/out/PIC/2026/01/IMG_1039.JPG"), "photo 39");
    EXPECT_EQ(tree(workers.path("work/in")), std::vector<std::string>{});
}

TEST(dated, a_format_the_run_cannot_name_folders_by_is_refused_and_nothing_is_done) {
    std::vector<std::string> refused;
    // Besides empty and missing values, these include slashes at either end, dot parts, a lone
    // percent sign and a colon. The long one added below is 3 + 253 = 256 bytes, one over the
    // limit.
    for (const char* value : {"--dated=", "--dated", "--dated=%y", "--dated=/%Y", "--dated=%Y/",
                              "--dated=%Y/../x", "--dated=./%Y", "--dated=%Y%", "--dated=%Y:%m",
                              "--dated-from=created", "--dated-from=", "--dated-from"})
        refused.emplace_back(value);
    // A FORMAT longer than the 255 bytes the run holds is refused whole.
    refused.push_back("--dated=%Y/" + std::string(253, 'x'));
    // Each value gets its own sandbox with a file that could be sorted, so a value wrongly
    // accepted would show in the output and the tree.
    for (const std::string& value : refused) {
        sandbox sb;
        sb.write_config(rules);
        sb.write_file("work/in/A.JPG", "a");
        program_result r = sb.run({"in/*.*", value});
        EXPECT_EQ(r.out, "") << value;
        // The line after the refusal says how the option is written.
        const std::string form =
            value.starts_with("--dated-from") ? "--dated-from=modified|taken" : "--dated=FORMAT";
        // The longer prefix --dated-from is the one tested for the hint, since --dated begins both
        // options.
        EXPECT_EQ(r.err, dos("Unexpected option \"" + value + "\".\n書き方: " + form + "\n"))
            << value;
        EXPECT_EQ(r.status, 1) << value;
        EXPECT_EQ(tree(sb.path("work")), (std::vector<std::string>{"in/", "in/A.JPG"})) << value;
    }
}

}  // namespace
