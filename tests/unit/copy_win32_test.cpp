// The copy engine towards a drive letter that names no drive of this host.
#include "transfer/copy.h"

#include <windows.h>

#include <string>
#include <vector>

#include "transfer_fixture.h"

namespace {

using copy_engine = transfer_test;

// A drive letter that names no drive of this host.
TEST_F(copy_engine, a_drive_that_is_not_there_names_nothing) {
    make_file("src.dat", 10);
    DWORD drives = ::GetLogicalDrives();
    char letter = 'Z';
    while (letter > 'D' && (drives & (1u << (letter - 'A')))) --letter;
    ASSERT_EQ(drives & (1u << (letter - 'A')), 0u) << "every drive letter is in use";
    std::string dst = std::string(1, letter) + ":\\ARC\\DOC\\SRC.DAT";
    EXPECT_EQ(copy_file(rs, at("src.dat").c_str(), dst.c_str()), outcome_code::no_directory);
    EXPECT_EQ(tree(dir), std::vector<std::string>{"src.dat"});
}

}  // namespace
