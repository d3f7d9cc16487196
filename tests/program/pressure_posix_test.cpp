// Messages under pressure: when handles or memory run short, the messages
// that say so keep their code page 932 bytes, since they are ready before the
// run opens anything.
#include <gtest/gtest.h>

#include <string>

#include "support/sandbox.h"

namespace {

class pressure : public ::testing::Test {
  protected:
    void SetUp() override {
        sb.write_config("head_path = out\nother_path = out/ETC\nA:.DOC = DOC\n");
        sb.write_file("work/in/A.DOC", "a");
    }
    sandbox sb;
};

const std::string log_header = dos("---- Hakowake.EXE - Error infomation LOG ----\n");

TEST_F(pressure, messages_keep_their_bytes_when_handles_run_out) {
    if (under_sanitizer) GTEST_SKIP() << "the sanitizers' runtime needs handles of its own";
    // Four handles: the log takes the last one, so the search finds no room.
    run_options four;
    four.nofile_limit = 4;
    program_result r = sb.run({"in/*"}, four);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, dos("ファイルが見つかりません\n"));
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header);

    // Five: the destination is created, and opening the source finds none.
    run_options five;
    five.nofile_limit = 5;
    r = sb.run({"in/*"}, five);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "A.DOC        ---> out/DOC/A.DOC\r\n");
    EXPECT_EQ(r.err, dos("ファイルが読めません\n"));
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"),
              log_header + log_header + dos("ERROR:in/A.DOC    （ファイルが読めません）\n"));
}

TEST_F(pressure, the_memory_message_keeps_its_bytes) {
    if (under_sanitizer) GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
    // Somewhere between too little to start and enough for the copy buffers,
    // the buffers cannot be had. Every limit that shows the message must show
    // its code page 932 bytes, never the UTF-8 of the catalog's source.
    const std::string cp932 = dos("メモリが足りません\n");
    const std::string utf8 = crlf("メモリが足りません\n");
    int shown = 0;
    for (long kb = 3000; kb <= 16000; kb += 250) {
        run_options opt;
        opt.address_limit = kb * 1024;
        program_result r = sb.run({"in/*"}, opt);
        SCOPED_TRACE(kb);
        EXPECT_EQ(r.err.find(utf8), std::string::npos);
        if (r.err == cp932) {
            EXPECT_EQ(r.status, 1);
            ++shown;
        }
    }
    EXPECT_GT(shown, 0) << "no limit left the program short of its copy buffers";
}

}  // namespace
