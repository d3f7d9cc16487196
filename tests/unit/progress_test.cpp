// The progress meter of a long copy, driven by the services' clock: when it
// shows, how often it is redrawn, and that it is gone when the copy ends.
#include "transfer/progress.h"

#include <cstdint>
#include <string>

#include "transfer/copy.h"
#include "transfer_fixture.h"

namespace {

// Every clock read moves the clock 10 ms on, and the meter reads it once at
// the start and once after each 30000-byte write: the 100th write is the
// first one a second into the copy.
struct progress_meter : transfer_test {
    progress_meter() {
        rs.settings.ext.progress = true;
        sys.terminal = true;
        sys.clock_step = 10;
    }
    outcome copy_blocks(int blocks) {
        make_file("src", static_cast<std::size_t>(blocks) * copy_block_size);
        return copy_file(rs, at("src").c_str(), at("dst").c_str());
    }
};

std::string erased(std::size_t columns) {
    return "\r" + std::string(columns, ' ') + "\r";
}

const std::string first = " 76%  3000000 / 3900000 bytes  3.0 MB/s";
const std::string second = " 96%  3750000 / 3900000 bytes  3.0 MB/s";

TEST_F(progress_meter, shows_after_a_second_redraws_and_is_erased_at_the_end) {
    rs.settings.ext.lang = text_lang::en;
    EXPECT_EQ(copy_blocks(130), outcome_code::transferred);
    // At 1000 ms, then at 1250 ms (the writes between come too soon), then
    // the line is blanked and the cursor is back at its start.
    EXPECT_EQ(sys.out, "\r" + first + "\r" + second + erased(first.size()));
    EXPECT_EQ(sys.err, "");
}

TEST_F(progress_meter, the_japanese_line_is_erased_over_its_columns) {
    rs.settings.ext.encoding = text_encoding::utf8;
    EXPECT_EQ(copy_blocks(110), outcome_code::transferred);
    std::string line = " 90%  3000000 / 3300000 バイト  3.0 MB/秒";
    // A wide character takes two columns, as its code page 932 form takes two bytes.
    EXPECT_EQ(sys.out, "\r" + line + erased(sjis(line).size()));
}

TEST_F(progress_meter, a_copy_that_fails_takes_its_line_away_before_the_outcome) {
    rs.settings.ext.lang = text_lang::en;
    sys.fail(svc_call::write, 110);
    EXPECT_EQ(copy_blocks(130), outcome_code::disk_full);
    EXPECT_EQ(sys.out, "\r" + first + erased(first.size()));
}

TEST_F(progress_meter, a_copy_inside_the_kernel_moves_in_pieces_only_while_shown) {
    constexpr std::int64_t all = INT64_MAX;
    EXPECT_EQ(copy_progress(rs, no_handle).piece(all), progress_piece);
    EXPECT_EQ(copy_progress(rs, no_handle).piece(4096), 4096);
    sys.terminal = false;
    EXPECT_EQ(copy_progress(rs, no_handle).piece(all), all);
}

TEST_F(progress_meter, nothing_without_a_terminal_the_option_or_a_second) {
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

}  // namespace
