// The library's reads go through the services, in the confined child too: a
// read or seek that fails is the outcome of an archive that cannot be read,
// whenever it comes.
#include <gtest/gtest.h>

#include <string>

#include "classify/archive_library.h"
#include "scan_rig.h"
#include "support/archive_build.h"
#include "support/sandbox.h"

namespace {

int scan_file(scan_rig& rig, const std::string& path, archive_type type) {
    library_scan scan(rig.rs);
    if (!scan.open(path, type)) return -100;
    return scan.scan();
}

TEST(archive_library, a_failed_read_or_seek_is_an_archive_that_cannot_be_read) {
    scratch_dir dir;
    const std::string zip = dir.path() + "/a.zip";
    // Members past the library's first window, so that it reads and seeks again.
    spit(zip, zip_of_many(2000, [](std::size_t i) {
             return "member" + std::to_string(i) + (i == 1999 ? ".DOC" : ".TXT");
         }));
    const std::string rar = dir.path() + "/a.rar";
    spit(rar, rar5_archive({{"READ.ME", std::string(40000, 'r')}, {"MANUAL.DOC", "doc"}}));
    struct fault_case {
        std::string path;
        archive_type type;
        svc_call call;
        int nth;
    };
    const fault_case cases[] = {
        {zip, archive_type::zip, svc_call::read, 1},
        {zip, archive_type::zip, svc_call::read, 3},
        {zip, archive_type::zip, svc_call::seek, 1},
        {zip, archive_type::zip, svc_call::seek, 3},
        {zip, archive_type::zip, svc_call::file_length, 1},
        {rar, archive_type::rar, svc_call::read, 2},
        {rar, archive_type::rar, svc_call::seek, 1},
    };
    for (const fault_case& c : cases) {
        scan_rig clean;
        clean.rule(1, ".DOC", 'A');
        clean.rule(2, ".TXT", 'C');
        EXPECT_EQ(scan_file(clean, c.path, c.type), 1) << c.path;
        scan_rig rig;
        rig.rule(1, ".DOC", 'A');
        rig.rule(2, ".TXT", 'C');
        rig.sys.fail(c.call, c.nth);
        EXPECT_EQ(scan_file(rig, c.path, c.type), outcome_code::archive_unreadable)
            << c.path << " call " << static_cast<int>(c.call) << " #" << c.nth;
    }
}

}  // namespace
