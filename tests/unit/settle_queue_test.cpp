// The settle queue: a path goes once its version has stayed the same for
// the settle time, and a version already taken never goes again.
#include "run/settle_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Drives a settle_queue with a scripted clock and a map in place of the disk, so no case sleeps or
// touches a file. The steps of a scenario run in order against one queue: "write" and "remove"
// alter only the map, while the others call the queue, which sees the map through a lookup
// callback. A second test checks the wait reported until the next path is due.
struct step {
    std::int64_t at;   ///< the clock, in ms
    const char* what;  ///< "change", "found", "write", "remove" or "take"
    const char* path;
    std::int64_t size;   ///< the file's size for "write"
    const char* expect;  ///< for "take": the paths taken, joined by ' '
};

struct scenario {
    const char* name;
    std::vector<step> steps;
};

TEST(settle_queue, takes_a_path_once_it_is_quiet) {
    const scenario scenarios[] = {
        {"quiet for the settle time",
         {{0, "write", "A", 1, ""},
          {0, "change", "A", 0, ""},
          {999, "take", "", 0, ""},
          {1000, "take", "", 0, "A"},
          {5000, "take", "", 0, ""}}},
        {"a change inside the settle time starts it again",
         {{0, "write", "A", 1, ""},
          {0, "change", "A", 0, ""},
          {800, "write", "A", 2, ""},
          {800, "change", "A", 0, ""},
          {1000, "take", "", 0, ""},
          {1799, "take", "", 0, ""},
          {1800, "take", "", 0, "A"}}},
        {"a growth without an event is seen when it is due",
         {{0, "write", "A", 1, ""},
          {0, "change", "A", 0, ""},
          {500, "write", "A", 2, ""},
          {1000, "take", "", 0, ""},
          {1999, "take", "", 0, ""},
          {2000, "take", "", 0, "A"}}},
        {"removed before it settles",
         {{0, "write", "A", 1, ""},
          {0, "change", "A", 0, ""},
          {300, "remove", "A", 0, ""},
          {1000, "take", "", 0, ""}}},
        {"taken versions are not taken again; a new version is",
         {{0, "write", "A", 1, ""},
          {0, "change", "A", 0, ""},
          {1000, "take", "", 0, "A"},
          {1100, "change", "A", 0, ""},
          {2100, "take", "", 0, ""},
          {2200, "found", "A", 0, ""},
          {3200, "take", "", 0, ""},
          {3300, "write", "A", 5, ""},
          {3300, "found", "A", 0, ""},
          {4300, "take", "", 0, "A"}}},
        {"a rescan that sees no change lets it go on waiting",
         {{0, "write", "A", 1, ""},
          {0, "found", "A", 0, ""},
          {600, "found", "A", 0, ""},
          {1000, "take", "", 0, "A"}}},
        {"several in byte order",
         {{0, "write", "b", 1, ""},
          {0, "write", "B", 1, ""},
          {0, "write", "a/C", 1, ""},
          {0, "change", "b", 0, ""},
          {0, "change", "B", 0, ""},
          {0, "change", "a/C", 0, ""},
          {1000, "take", "", 0, "B a/C b"}}},
    };
    for (const scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        // Queue and map are new for each scenario, so no remembered version carries over.
        settle_queue q(1000);
        std::map<std::string, file_version> files;
        // Captures the map by reference, so a take sees the files as they stand at that step; v is
        // left alone when the path is missing.
        auto look = [&](const std::string& p, file_version& v) {
            auto it = files.find(p);
            if (it == files.end()) return false;
            v = it->second;
            return true;
        };
        for (const step& s : sc.steps) {
            std::string what = s.what;
            if (what == "write") {
                // The queue is not told of a write. In the growth case the one at 500 shows only
                // at the take at 1000, which starts the wait again, so A goes at 2000.
                files[s.path] = file_version{0, 1, s.size, s.at, 0};
            } else if (what == "remove") {
                files.erase(s.path);
            } else if (what == "change" || what == "found") {
                file_version v;
                bool present = look(s.path, v);
                // A change is reported even for a missing path, with present false; a find needs a
                // file.
                if (what == "change")
                    q.changed(s.path, present, v, s.at);
                else if (present)
                    q.found(s.path, v, s.at);
            } else {
                std::string taken;
                for (const auto& [p, v] : q.take_settled(s.at, look, [](const std::string&) { return false; })) {
                    taken += (taken.empty() ? "" : " ") + p;
                    // Hands the taken version back: signalled again unchanged at 1100, A yields
                    // nothing at 2100, while the write of size 5 at 3300 is taken at 4300.
                    q.remember(p, v);
                }
                // Order counts too: 'B' sorts before 'a' by byte value.
                EXPECT_EQ(taken, s.expect) << "at " << s.at;
            }
        }
    }
}

TEST(settle_queue, says_how_long_until_the_next_is_due) {
    settle_queue q(2000);
    // -1 says nothing is waiting, as distinct from 0, due now.
    EXPECT_EQ(q.next_due(0), -1);
    q.changed("A", true, file_version{0, 1, 1, 0, 0}, 100);
    q.changed("B", true, file_version{0, 1, 1, 0, 0}, 600);
    // A is due at 100 + 2000 = 2100, 1500 away; B, due at 2600, does not count yet.
    EXPECT_EQ(q.next_due(600), 1500);
    // Both are overdue, and the wait stops at 0 instead of going negative.
    EXPECT_EQ(q.next_due(5000), 0);
}

}  // namespace
