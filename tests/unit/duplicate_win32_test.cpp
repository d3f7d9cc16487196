// The same-name decision when another handle holds the destination without
// sharing writes.
#include "transfer/duplicate.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "same_name_fixture.h"
#include "transfer/copy.h"

namespace {

// Another handle that shares reading only holds the destination: it cannot
// be opened for writing, so it is left alone rather than renamed over.
TEST_F(same_name, a_destination_held_without_write_sharing_is_left_alone) {
    prepare(two_later, base);
    HANDLE held = ::CreateFileW(std::filesystem::path(at("out/SRC.DAT")).c_str(), GENERIC_READ,
                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    rs.settings.dup_policy = 'O';
    outcome got = copy();
    ::CloseHandle(held);
    EXPECT_EQ(got, outcome_code::read_only);
    EXPECT_TRUE(intact());
    EXPECT_EQ(sys.calls(svc_call::create_temp), 0);
    EXPECT_EQ(tree(dir), (std::vector<std::string>{"SRC.DAT", "out/", "out/SRC.DAT"}));
}

}  // namespace
