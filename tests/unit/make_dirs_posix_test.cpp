// Creation of the missing directories of a destination from the root of the
// drive, which chroot stands in for.
#include "transfer/make_dirs.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "transfer_child_posix.h"
#include "transfer_fixture.h"

namespace {

using dest_dirs = transfer_test;

// The root of the drive is stood in for by chroot, which Windows lacks.
TEST_F(dest_dirs, a_directory_part_from_the_root_grows_from_the_root) {
    // The test folder stands in for the root of the drive.
    int got = in_child([&] {
        if (::chroot(dir.c_str()) != 0 || ::chdir("/") != 0) return 100;
        return make_dest_dirs(rs, "\\ARC\\DOC\\A.LZH");
    });
    EXPECT_EQ(got, 0);
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"ARC/", "ARC/DOC/"}));
}

}  // namespace
