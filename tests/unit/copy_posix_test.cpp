// The copy engine where a drive letter names nothing: POSIX has no drives.
#include "transfer/copy.h"

#include <string>
#include <vector>

#include "transfer_fixture.h"

namespace {

using copy_engine = transfer_test;

// On Windows a drive is a real one.
TEST_F(copy_engine, a_drive_names_nothing_on_this_host) {
    make_file("src.dat", 10);
    EXPECT_EQ(copy_file(rs, at("src.dat").c_str(), "C:\\ARC\\DOC\\SRC.DAT"),
              outcome_code::no_directory);
    EXPECT_EQ(tree(dir), std::vector<std::string>{"src.dat"});
}

}  // namespace
