// The progress meter of a long copy, driven by the services' clock: when it
// shows, how often it is redrawn, and that it is gone when the copy ends;
// the same whether the bytes move inside the kernel or through the cycles.
#include "transfer/progress.h"

#include <cstdint>
#include <string>

#include "transfer/copy.h"
#include "transfer_fixture.h"

namespace {

// Every clock read moves the clock 10 ms on, and the meter reads it once at
// the start and once after each 30000 bytes moved (one write of the cycles,
// or one kernel copy that takes 30000 bytes a call): the 100th piece is the
// first one a second into the copy.
struct progress_meter : transfer_test, ::testing::WithParamInterface<bool> {
    progress_meter() {
        rs.settings.ext.progress = true;
        sys.terminal = true;
        sys.clock_step = 10;
        in_kernel = GetParam();
        if (in_kernel)
            sys.kernel_copy_most = copy_block_size;
        else
            sys.refuse_kernel_copy = true;
    }
    outcome copy_blocks(int blocks) {
        make_file("src", static_cast<std::size_t>(blocks) * copy_block_size);
        return copy_file(rs, at("src").c_str(), at("dst").c_str());
    }
    // A host that refuses the kernel copy here runs the cycles instead, and
    // the meter shows the same.
    void expect_path() {
        if (!in_kernel || host_copies_in_kernel()) {
            EXPECT_EQ(sys.transfers.rfind(in_kernel ? "K30000 " : "K refused R30000 ", 0), 0u);
        }
    }
    bool in_kernel = false;
};

std::string erased(std::size_t columns) {
    return "\r" + std::string(columns, ' ') + "\r";
}

const std::string first = " 76%  3.0 MB of 3.9 MB  3.0 MB/s  0:01 left";
const std::string second = " 96%  3.7 MB of 3.9 MB  3.0 MB/s  0:01 left";

TEST_P(progress_meter, shows_after_a_second_redraws_and_is_erased_at_the_end) {
    rs.settings.ext.lang = text_lang::en;
    EXPECT_EQ(copy_blocks(130), outcome_code::transferred);
    // At 1000 ms, then at 1250 ms (the pieces between come too soon), then
    // the line is blanked and the cursor is back at its start.
    EXPECT_EQ(sys.out, "\r" + first + "\r" + second + erased(first.size()));
    EXPECT_EQ(sys.err, "");
    expect_path();
}

TEST_P(progress_meter, the_japanese_line_is_erased_over_its_columns) {
    rs.settings.ext.encoding = text_encoding::utf8;
    EXPECT_EQ(copy_blocks(110), outcome_code::transferred);
    std::string line = " 90%  3.0 MB / 3.3 MB  3.0 MB/秒  残り 0:01";
    // A wide character takes two columns, as its code page 932 form takes two bytes.
    EXPECT_EQ(sys.out, "\r" + line + erased(sjis(line).size()));
}

TEST_P(progress_meter, a_copy_that_fails_takes_its_line_away_before_the_outcome) {
    if (in_kernel && !host_copies_in_kernel())
        GTEST_SKIP() << "the host copies nothing inside the kernel here";
    rs.settings.ext.lang = text_lang::en;
    if (in_kernel)
        sys.fail_kernel_copy(110, kernel_copy_status::disk_full);
    else
        sys.fail(svc_call::write, 110);
    EXPECT_EQ(copy_blocks(130), outcome_code::disk_full);
    EXPECT_EQ(sys.out, "\r" + first + erased(first.size()));
}

// Under --jobs the pass's one meter takes the pass's own copies and what the
// workers' copies report: a copy draws no line of its own; the pass's line
// gives the files gone through and the bytes of every copy begun.
TEST_P(progress_meter, a_copy_in_a_pass_with_workers_feeds_the_pass_meter) {
    rs.settings.ext.lang = text_lang::en;
    pass_progress meter(rs, 4);
    rs.pass_meter = &meter;
    meter.at_file(1);
    meter.copy_begun(2000000);  // a worker's copy, half done
    meter.copy_moved(1000000);
    EXPECT_EQ(copy_blocks(130), outcome_code::transferred);
    // A second into the copy: 1.0 MB and 100 pieces of 30000 bytes of 5.9 MB,
    // 3.0 MB of them in that second; a quarter of a second later, 125 pieces.
    const std::string drawn = "1 of 4 files   67%  4.0 MB of 5.9 MB  3.0 MB/s  0:01 left";
    const std::string redrawn = "1 of 4 files   80%  4.7 MB of 5.9 MB  3.0 MB/s  0:01 left";
    EXPECT_EQ(sys.out, "\r" + drawn + "\r" + redrawn + erased(drawn.size()));
    expect_path();

    // A wait on the workers: the line shows a second into it, redrawn every
    // quarter of a second; until then the pass learns how long to wait.
    sys.out.clear();
    rs.settings.ext.lang = text_lang::ja;
    rs.settings.ext.encoding = text_encoding::utf8;
    meter.copy_moved(1000000);
    meter.copy_ended(2000000, 2000000);
    meter.copy_begun(4000000);
    meter.at_file(2);
    sys.clock = 0;
    sys.clock_step = 100;
    meter.start();
    EXPECT_EQ(meter.update(), progress_interval_ms);  // at 100 ms
    sys.clock = 900;
    EXPECT_EQ(meter.update(), 100);
    EXPECT_EQ(sys.out, "");
    meter.copy_moved(2000000);
    EXPECT_EQ(meter.update(), progress_interval_ms);  // at 1000 ms: shown
    EXPECT_EQ(meter.update(), 150);
    meter.erase();
    const std::string line = "2 / 4 ファイル   79%  7.9 MB / 9.9 MB  2.0 MB/秒  残り 0:01";
    EXPECT_EQ(sys.out, "\r" + line + erased(sjis(line).size()));

    // While the arrow line waits for the name the copy was given
    // (--keep-both), nothing is drawn over the open line.
    sys.out.clear();
    rs.arrow_due = true;
    meter.start();
    for (int i = 0; i < 15; ++i) meter.update();  // a second and a half
    meter.erase();
    EXPECT_EQ(sys.out, "");
}

TEST_P(progress_meter, nothing_without_a_terminal_the_option_or_a_second) {
    struct when {
        bool option, terminal;
        int blocks;
    };
    for (when w : {when{true, false, 130}, when{false, true, 130}, when{true, true, 99}}) {
        SCOPED_TRACE(std::to_string(w.option) + std::to_string(w.terminal) +
                     std::to_string(w.blocks));
        rs.settings.ext.progress = w.option;
        sys.terminal = w.terminal;
        sys.clock = 0;
        int lengths = sys.calls(svc_call::file_length);
        EXPECT_EQ(copy_blocks(w.blocks), outcome_code::transferred);
        std::filesystem::remove(at("dst"));
        EXPECT_EQ(sys.out, "");
        // Without a meter to show, the copy asks nothing more of the host.
        if (!w.option || !w.terminal) {
            EXPECT_EQ(sys.calls(svc_call::file_length), lengths);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(paths, progress_meter, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "in_the_kernel" : "through_the_cycles";
                         });

TEST(progress_text, sizes_rate_and_time_left_as_people_read_them) {
    struct size_case {
        std::int64_t bytes;
        const char* text;
    };
    // Units of 10^3, as the rate always was; one decimal, cut, never rounded up
    // into the next unit.
    for (size_case c : {size_case{0, "0.0 kB"},
                        {999, "0.9 kB"},
                        {999999, "999.9 kB"},
                        {1000000, "1.0 MB"},
                        {999999999, "999.9 MB"},
                        {1000000000, "1.0 GB"},
                        {6442450944, "6.4 GB"},
                        {1234567890123, "1234.5 GB"}})
        EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
    struct time_case {
        std::int64_t seconds;
        const char* text;
    };
    for (time_case c : {time_case{0, "0:00"},
                        {59, "0:59"},
                        {60, "1:00"},
                        {3599, "59:59"},
                        {3600, "1:00:00"},
                        {90061, "25:01:01"}})
        EXPECT_EQ(duration_text(c.seconds), c.text) << c.seconds;

    auto host = make_host_services();
    fault_services sys(*host);
    run_state rs(sys);
    struct line_case {
        std::int64_t done, total, elapsed_ms;
        text_lang lang;
        const char* line;
    };
    const line_case lines[] = {
        // 2 GB of 6 GB in 20 s: 100 MB/s, 40 s to go.
        {2000000000, 6000000000, 20000, text_lang::en,
         " 33%  2.0 GB of 6.0 GB  100.0 MB/s  0:40 left"},
        // A part of a second left counts as a whole one.
        {2500000, 3000000, 1000, text_lang::en, " 83%  2.5 MB of 3.0 MB  2.5 MB/s  0:01 left"},
        // Nothing moved yet: no rate to reckon with.
        {0, 3000000, 1500, text_lang::en, "  0%  0.0 kB of 3.0 MB  0.0 kB/s  -:-- left"},
        // A source that grew is as large as what was read.
        {5000000, 4000000, 2000, text_lang::en, "100%  5.0 MB of 5.0 MB  2.5 MB/s  0:00 left"},
        // An hour and more at a slow rate.
        {1000000, 5000000000, 1000, text_lang::ja,
         "  0%  1.0 MB / 5.0 GB  1.0 MB/秒  残り 1:23:19"},
    };
    for (const line_case& c : lines) {
        rs.settings.ext.lang = c.lang;
        rs.settings.ext.encoding = text_encoding::utf8;
        EXPECT_EQ(progress_text(rs, c.done, c.total, c.elapsed_ms), c.line);
    }
}

using kernel_pieces = transfer_test;

// The kernel could move a whole file in one call; while a meter may show it
// is asked for pieces of a few megabytes, so that the line moves on.
TEST_F(kernel_pieces, are_a_few_megabytes_while_a_meter_may_show) {
    if (!host_copies_in_kernel()) GTEST_SKIP() << "the host copies nothing inside the kernel here";
    const std::size_t size = 2 * progress_piece + 5;
    make_file("src", size);
    EXPECT_EQ(copy_file(rs, at("src").c_str(), at("dst").c_str()), outcome_code::transferred);
    EXPECT_EQ(sys.transfers, "K" + std::to_string(size) + " K0 ");

    rs.settings.ext.progress = true;
    sys.terminal = true;
    sys.transfers.clear();
    EXPECT_EQ(copy_file(rs, at("src").c_str(), at("dst2").c_str()), outcome_code::transferred);
    const std::string piece = "K" + std::to_string(progress_piece) + " ";
    EXPECT_EQ(sys.transfers, piece + piece + "K5 K0 ");
    EXPECT_EQ(slurp(at("dst2")).size(), size);
}

}  // namespace
