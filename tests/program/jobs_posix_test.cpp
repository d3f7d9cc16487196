// Workers that copy ahead (--jobs). Every case runs the built program twice
// from the same starting tree, with --jobs=1 and with --jobs=4, and the two
// runs must agree byte for byte: standard output and error, the error log,
// the exit status, and the final tree (paths, bytes, stamps and modes, so
// the read-only marks too). Each case also checks that the serial run did
// what the case is about, so that two runs that both went wrong differently
// from the intent cannot pass.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/lzh_build.h"
#include "support/sandbox.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t second = 1000000000;
constexpr std::int64_t base_time = 1577880000 * second;  // 2020-01-01

/// Everything a run leaves that a person or a script can see.
struct run_view {
    program_result result;
    std::string log;
    std::string tree;  ///< one line per entry: path, mode, size, stamp, bytes' digest
};

// A digest of a file's bytes (FNV-1a), so that a listing of thousands of
// files stays small enough to compare and show.
unsigned long long digest(const std::string& bytes) {
    unsigned long long h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string tree_listing(const std::string& dir) {
    std::string out;
    for (const std::string& rel : tree(dir)) {
        if (rel == "HAKOWAKE.ERR") continue;  // compared apart, as text
        std::string p = dir + "/" + rel;
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) continue;
        char line[512];
        if (S_ISDIR(st.st_mode)) {
            std::snprintf(line, sizeof line, "%s %o\n", rel.c_str(), st.st_mode & 07777);
        } else {
            std::snprintf(line, sizeof line, "%s %o %lld %lld %016llx\n", rel.c_str(),
                          st.st_mode & 07777, static_cast<long long>(st.st_size),
                          static_cast<long long>(mtime_ns(p)), digest(slurp(p)));
        }
        out += line;
    }
    return out;
}

/// One case: the starting tree, the arguments (without --jobs), and what
/// the serial run must show.
struct twin_case {
    const char* name;
    std::function<void(const sandbox&)> build;
    std::vector<std::string> args;
    run_options options;
    std::function<void(const sandbox&, const run_view&)> check;
};

run_view run_with(const twin_case& c, int jobs) {
    sandbox sb;
    c.build(sb);
    std::vector<std::string> args = c.args;
    args.push_back("--jobs=" + std::to_string(jobs));
    run_view v;
    v.result = sb.run(args, c.options);
    v.log = sb.read_file("work/HAKOWAKE.ERR");
    v.tree = tree_listing(sb.path("work"));
    // A destination on another file system is a link to a folder there,
    // listed with the rest and removed with the sandbox.
    std::error_code ec;
    const fs::path out = sb.path("work/out");
    if (fs::is_symlink(out, ec)) {
        const fs::path there = fs::read_symlink(out, ec);
        v.tree += "out ->\n" + tree_listing(there.string());
        if (jobs == 1) c.check(sb, v);
        fs::remove_all(there, ec);
        return v;
    }
    if (jobs == 1) c.check(sb, v);
    return v;
}

// Makes work/out a link to a new folder on another file system (a tmpfs).
void out_elsewhere(const sandbox& sb) {
    char there[] = "/dev/shm/hakowake-jobs-XXXXXX";
    ASSERT_NE(::mkdtemp(there), nullptr);
    fs::create_directories(sb.path("work"));
    fs::create_directory_symlink(there, sb.path("work/out"));
}

dev_t device_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

const char* const kinds[] = {"DOC", "TXT", "JPG", "BIN"};

/// `n` files in `dir` named F<i>.<kind>, of sizes from 0 to a few
/// kilobytes, each with a stamp of its own.
void many_files(const sandbox& sb, const std::string& dir, int n, int size_step = 7) {
    for (int i = 1; i <= n; ++i) {
        std::string rel = dir + "/F" + std::to_string(i) + "." + kinds[i % 4];
        std::string bytes(static_cast<std::size_t>((i * size_step) % 5000), '\0');
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<char>('a' + (k * 31 + static_cast<std::size_t>(i)) % 26);
        sb.write_file(rel, bytes);
        set_mtime_ns(sb.path(rel), base_time + i * second);
    }
}

const char* const four_folders =
    "head_path = out\nother_path = ETC\nA:.DOC = doc\nB:.TXT = txt\nC:.JPG = jpg\n";

int count_files(const sandbox& sb, const std::string& rel) {
    if (!fs::exists(sb.path(rel))) return 0;
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(sb.path(rel)))
        if (e.is_regular_file()) ++n;
    return n;
}

run_options input(std::string keys) {
    run_options o;
    o.stdin_data = std::move(keys);
    return o;
}

run_options limits(long file_size, long handles) {
    run_options o;
    o.fsize_limit = file_size;
    o.nofile_limit = handles;
    return o;
}

std::vector<twin_case> cases() {
    std::vector<twin_case> out;

    out.push_back({"3,000 files into four folders",
                   [](const sandbox& sb) {
                       sb.write_config(four_folders);
                       many_files(sb, "work/in", 3000);
                   },
                   {"in/*.*", "--summary"},
                   {},
                   [](const sandbox& sb, const run_view& v) {
                       EXPECT_EQ(v.result.status, 0);
                       EXPECT_EQ(count_files(sb, "work/out"), 2250);
                       EXPECT_EQ(count_files(sb, "work/ETC"), 750);
                   }});

    // A file whose folder cannot be made ends the run in the middle: no
    // file sorted after it is copied, shown or logged.
    out.push_back({"a run that ends early in the middle of 3,000 files",
                   [](const sandbox& sb) {
                       sb.write_config(std::string(four_folders) + "A:.ZZZ = zzz\n");
                       many_files(sb, "work/in", 3000);
                       sb.write_file("work/out/zzz", "a file where a folder would go");
                       set_mtime_ns(sb.path("work/out/zzz"), base_time);
                       sb.write_file("work/in/F1500.ZZZ", "stops the run");
                       set_mtime_ns(sb.path("work/in/F1500.ZZZ"), base_time);
                   },
                   {"in/*.*"},
                   {},
                   [](const sandbox& sb, const run_view& v) {
                       EXPECT_EQ(v.result.status, 1);
                       EXPECT_TRUE(sb.exists("work/ETC/F1499.BIN"));
                       EXPECT_FALSE(sb.exists("work/ETC/F1503.BIN"));
                       EXPECT_FALSE(sb.exists("work/out/txt/F1501.TXT"));
                       EXPECT_EQ(v.result.out.find("F1501"), std::string::npos);
                   }});

    // Existing destinations among new ones: the question for each, in file
    // order, answered from standard input (O, I, N, a key it does not take
    // and then O, and at the end of input I).
    out.push_back({"the question answered from standard input",
                   [](const sandbox& sb) {
                       sb.write_config(four_folders);
                       many_files(sb, "work/in", 200);
                       for (int i = 4; i <= 200; i += 9) {
                           std::string rel =
                               std::string("work/out/doc/F") + std::to_string(i) + ".DOC";
                           sb.write_file(rel, "an older copy\n");
                           set_mtime_ns(sb.path(rel), base_time + (i % 2 ? 9000 : -9000) * second);
                       }
                   },
                   {"in/*.*", "--summary"},
                   input("OINxOONIOINNOOxIO"),
                   [](const sandbox&, const run_view& v) {
                       EXPECT_EQ(v.result.status, 0);
                       EXPECT_NE(v.result.out.find("[O]"), std::string::npos);
                   }});

    // Under --move every file leaves its source once its copy is committed.
    out.push_back({"--move",
                   [](const sandbox& sb) {
                       sb.write_config(four_folders);
                       many_files(sb, "work/in", 400);
                       sb.write_file("work/out/txt/F5.TXT", "there before\n");
                       set_mtime_ns(sb.path("work/out/txt/F5.TXT"), base_time);
                   },
                   {"in/*.*", "--move", "/SI"},
                   {},
                   [](const sandbox& sb, const run_view& v) {
                       EXPECT_EQ(v.result.status, 0);
                       EXPECT_EQ(count_files(sb, "work/in"), 1);  // F5.TXT, not copied
                   }});

    // Onto another file system a move is a copy first, which the workers
    // make ahead; the pass removes each source after its copy's checks, in
    // file order. A copy that meets an existing file goes through the
    // same-name decision, a read-only source stays, the folders are made by
    // the pass, and the files for the folder on the same file system are
    // renamed by it.
    out.push_back({"--move onto another file system",
                   [](const sandbox& sb) {
                       sb.write_config(four_folders);
                       many_files(sb, "work/in", 400);
                       out_elsewhere(sb);
                       sb.write_file("work/out/txt/F5.TXT", "there before\n");
                       set_mtime_ns(sb.path("work/out/txt/F5.TXT"), base_time);
                       ::chmod(sb.path("work/in/F8.DOC").c_str(), 0444);
                   },
                   {"in/*.*", "--move", "/SI"},
                   {},
                   [](const sandbox& sb, const run_view& v) {
                       EXPECT_EQ(v.result.status, 0) << v.result.err;
                       EXPECT_NE(device_of(sb.path("work/in")),
                                 device_of(sb.path("work/out/doc")));
                       EXPECT_EQ(sb.read_file("work/out/txt/F5.TXT"), "there before\n");
                       EXPECT_TRUE(sb.exists("work/in/F5.TXT"));
                       EXPECT_TRUE(sb.exists("work/in/F8.DOC")) << "a read-only source stays";
                       EXPECT_TRUE(sb.exists("work/out/doc/F8.DOC"));
                       EXPECT_EQ(count_files(sb, "work/in"), 2);
                       EXPECT_EQ(count_files(sb, "work/out"), 300);
                       EXPECT_EQ(count_files(sb, "work/ETC"), 100) << "renamed, on the same one";
                   }});

    // Sources that are one file under two names: hard links (H<i> of F<i>),
    // each copied ahead while F<i> was still there, and symbolic links to a
    // file that an earlier move takes away or that stays outside the folder,
    // which stay where they are (the first then leads nowhere, and the run
    // goes on). Each is read at its turn.
    out.push_back({"--move onto another file system, hard-linked and linked sources",
                   [](const sandbox& sb) {
                       sb.write_config(four_folders);
                       many_files(sb, "work/in", 120);
                       out_elsewhere(sb);
                       for (int i = 2; i <= 120; i += 7) {
                           const std::string n = std::to_string(i) + "." + kinds[i % 4];
                           fs::create_hard_link(sb.path("work/in/F" + n), sb.path("work/in/H" + n));
                       }
                       sb.write_file("work/keep/K.JPG", "stays outside\n");
                       set_mtime_ns(sb.path("work/keep/K.JPG"), base_time);
                       fs::create_symlink("../keep/K.JPG", sb.path("work/in/L0.JPG"));
                       fs::create_symlink("F1.TXT", sb.path("work/in/L1.TXT"));
                       for (int i = 1; i <= 30; ++i) {
                           std::string rel = "work/in/M" + std::to_string(i) + ".DOC";
                           sb.write_file(rel, "after the end\n");
                           set_mtime_ns(sb.path(rel), base_time);
                       }
                   },
                   {"in/*.*", "--move"},
                   {},
                   [](const sandbox& sb, const run_view& v) {
                       EXPECT_EQ(v.result.status, 0) << "a link that leads nowhere ends nothing";
                       EXPECT_FALSE(sb.exists("work/in/H2.JPG")) << "both names moved";
                       EXPECT_EQ(sb.read_file("work/out/jpg/H2.JPG"),
                                 sb.read_file("work/out/jpg/F2.JPG"));
                       EXPECT_TRUE(fs::is_symlink(sb.path("work/in/L0.JPG")));
                       EXPECT_FALSE(sb.exists("work/out/jpg/L0.JPG"));
                       EXPECT_EQ(sb.read_file("work/keep/K.JPG"), "stays outside\n");
                       EXPECT_TRUE(fs::is_symlink(sb.path("work/in/L1.TXT")));
                       EXPECT_FALSE(sb.exists("work/in/M1.DOC"));
                       EXPECT_EQ(sb.read_file("work/out/doc/M1.DOC"), "after the end\n");
                   }});

    // The same, ended at a file whose folder cannot be made: the copies made
    // ahead for the files after it go, and their sources stay where they are.
    out.push_back({"--move onto another file system, ended in the middle",
                   [](const sandbox& sb) {
                       sb.write_config(std::string(four_folders) + "A:.ZZZ = zzz\n");
                       many_files(sb, "work/in", 1000);
                       out_elsewhere(sb);
                       sb.write_file("work/out/zzz", "a file where a folder would go");
                       set_mtime_ns(sb.path("work/out/zzz"), base_time);
                       sb.write_file("work/in/F500.ZZZ", "stops the run");
                       set_mtime_ns(sb.path("work/in/F500.ZZZ"), base_time);
                   },
                   {"in/*.*", "--move"},
                   {},
                   [](const sandbox& sb, const run_view& v) {
                       EXPECT_EQ(v.result.status, 1);
                       EXPECT_TRUE(sb.exists("work/out/doc/F500.DOC"));
                       EXPECT_FALSE(sb.exists("work/in/F500.DOC"));
                       EXPECT_TRUE(sb.exists("work/in/F501.TXT"));
                       EXPECT_FALSE(sb.exists("work/out/txt/F501.TXT"));
                       // Each file is in one place, the ones after the stop at home.
                       EXPECT_EQ(count_files(sb, "work/in") + count_files(sb, "work/out") +
                                     count_files(sb, "work/ETC"),
                                 1002);
                       EXPECT_GT(count_files(sb, "work/in"), 400);
                   }});

    // --keep-both gives a copy that meets an existing file the first free
    // numbered name. A later file of that very name (in a folder below, two
    // files on, so that a worker has most likely copied it already) then
    // meets the first file's copy and takes a numbered name of its own, as
    // in the serial run.
    out.push_back({"--keep-both, a later file of the numbered name",
                   [](const sandbox& sb) {
                       sb.write_config(four_folders);
                       many_files(sb, "work/in", 5);
                       for (const char* rel : {"work/out/doc/F4.DOC", "work/out/txt/F5.TXT"}) {
                           sb.write_file(rel, "there before\n");
                           set_mtime_ns(sb.path(rel), base_time);
                       }
                       sb.write_file("work/in/z/F4 (1).DOC", "a name of its own\n");
                       set_mtime_ns(sb.path("work/in/z/F4 (1).DOC"), base_time);
                   },
                   {"in/*.*", "--keep-both", "--recursive"},
                   {},
                   [](const sandbox& sb, const run_view& v) {
                       EXPECT_EQ(v.result.status, 0) << v.result.err;
                       EXPECT_EQ(sb.read_file("work/out/doc/F4.DOC"), "there before\n");
                       EXPECT_EQ(sb.read_file("work/out/doc/F4 (1).DOC"),
                                 sb.read_file("work/in/F4.DOC"));
                       EXPECT_EQ(sb.read_file("work/out/doc/F4 (1) (1).DOC"),
                                 "a name of its own\n");
                       EXPECT_TRUE(sb.exists("work/out/txt/F5 (1).TXT"));
                   }});

    // Two files of one destination, and a full disk for the larger files:
    // each large copy fails (outcome 6, its source marked read-only) and the
    // run goes on.
    out.push_back({"--recursive, one destination twice, and a full disk",
                   [](const sandbox& sb) {
                       sb.write_config(four_folders);
                       many_files(sb, "work/in/a", 300, 37);
                       many_files(sb, "work/in/b", 300, 41);
                   },
                   {"in/*.*", "--recursive", "/SO"},
                   limits(3000, -1),
                   [](const sandbox& sb, const run_view& v) {
                       EXPECT_EQ(v.result.status, 0);
                       EXPECT_EQ(mode_bits(sb.path("work/in/a/F100.DOC")) & 0222, 0)
                           << "a copy that did not fit marks its source";
                       EXPECT_TRUE(sb.exists("work/out/doc/F4.DOC"));
                   }});

    // Few handles: the serial run has enough, four workers would not.
    out.push_back({"few handles",
                   [](const sandbox& sb) {
                       sb.write_config(four_folders);
                       many_files(sb, "work/in", 300);
                   },
                   {"in/*.*"},
                   limits(-1, 9),
                   [](const sandbox& sb, const run_view& v) {
                       EXPECT_EQ(v.result.status, 0) << v.result.err;
                       EXPECT_EQ(count_files(sb, "work/out"), 225);
                   }});

    // Redirected, --progress shows nothing, one meter for the pass or not.
    out.push_back({"--progress, standard output not a terminal",
                   [](const sandbox& sb) {
                       sb.write_config(four_folders);
                       many_files(sb, "work/in", 200);
                       sb.write_file("work/in/LARGE.DOC", std::string(9000000, 'l'));
                       set_mtime_ns(sb.path("work/in/LARGE.DOC"), base_time);
                   },
                   {"in/*.*", "--progress", "--lang=en"},
                   {},
                   [](const sandbox& sb, const run_view& v) {
                       EXPECT_EQ(v.result.status, 0);
                       EXPECT_EQ(v.result.out.find('%'), std::string::npos) << v.result.out;
                       EXPECT_EQ(fs::file_size(sb.path("work/out/doc/LARGE.DOC")), 9000000u);
                   }});

    out.push_back({"English and UTF-8, with the summary",
                   [](const sandbox& sb) {
                       sb.write_config(four_folders);
                       many_files(sb, "work/in", 500);
                       sb.write_file("work/out/jpg/F10.JPG", "kept\n");
                       set_mtime_ns(sb.path("work/out/jpg/F10.JPG"), base_time + 99999 * second);
                   },
                   {"in/*.*", "--lang=en", "--encoding=utf-8", "--summary", "/SN"},
                   {},
                   [](const sandbox&, const run_view& v) {
                       EXPECT_EQ(v.result.status, 0);
                       EXPECT_NE(v.result.out.find("1 not copied"), std::string::npos)
                           << v.result.out;
                   }});
    return out;
}

// The first line where two texts differ, for a message that stays short.
std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    std::size_t start = a.rfind('\n', i);
    start = start == std::string::npos ? 0 : start + 1;
    auto line = [&](const std::string& s) { return s.substr(start, s.find('\n', start) - start); };
    return "\n  --jobs=1: " + line(a) + "\n  --jobs=4: " + line(b);
}

TEST(jobs, four_workers_leave_what_one_leaves) {
    for (const twin_case& c : cases()) {
        SCOPED_TRACE(c.name);
        run_view serial = run_with(c, 1);
        run_view ahead = run_with(c, 4);
        EXPECT_EQ(ahead.result.status, serial.result.status);
        EXPECT_TRUE(ahead.result.out == serial.result.out)
            << "standard output" << first_difference(serial.result.out, ahead.result.out);
        EXPECT_TRUE(ahead.result.err == serial.result.err)
            << "standard error" << first_difference(serial.result.err, ahead.result.err);
        EXPECT_TRUE(ahead.log == serial.log)
            << "the log" << first_difference(serial.log, ahead.log);
        EXPECT_TRUE(ahead.tree == serial.tree)
            << "the tree" << first_difference(serial.tree, ahead.tree);
    }
}

TEST(jobs, the_value_is_a_count_from_1_to_64_or_auto) {
    struct value_case {
        const char* word;
        int status;
    };
    const value_case values[] = {
        {"--jobs=1", 0},  {"--jobs=64", 0}, {"--jobs=auto", 0}, {"--jobs=0", 1},
        {"--jobs=65", 1}, {"--jobs=", 1},   {"--jobs", 1},      {"--jobs=x", 1},
        {"--jobs=-2", 1}, {"--jobs=4x", 1}, {"--jobs=AUTO", 1}, {"--jobs=007", 1},
    };
    for (const value_case& v : values) {
        SCOPED_TRACE(v.word);
        sandbox sb;
        sb.write_config(four_folders);
        sb.write_file("work/in/A.DOC", "a\n");
        program_result r = sb.run({"in/*.*", v.word});
        EXPECT_EQ(r.status, v.status);
        if (v.status == 1) {
            EXPECT_NE(r.err.find(v.word), std::string::npos) << r.err;
            EXPECT_FALSE(sb.exists("work/out/doc/A.DOC"));
        } else {
            EXPECT_EQ(slurp(sb.path("work/out/doc/A.DOC")), "a\n");
        }
    }
}

// A full disk (a tmpfs of 1 MiB in a private mount namespace) and a file the
// pass copies itself, first: an archive, which only its scan routes, or an
// overwrite (/SO). The copies workers made ahead for the later files must
// not take the room the serial run gives the first file: each file fits or
// fails as it does there (the first fits, B.DOC does not, C.DOC does).
TEST(jobs, a_full_disk_meets_the_files_the_pass_copies_itself_as_in_the_serial_run) {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare for a private tmpfs";
    struct disk_case {
        const char* what;
        const char* first;     ///< the first file, copied by the pass
        const char* existing;  ///< made on the full disk before the run, or ""
        std::vector<std::string> options;
    };
    const disk_case disk_cases[] = {
        {"an archive", "A.LZH", "", {}},
        {"an overwrite",
         "A.DOC",
         "printf old > out/doc/A.DOC; touch -d @1500000000 out/doc/A.DOC;",
         {"/SO"}},
    };
    for (const disk_case& c : disk_cases) {
        SCOPED_TRACE(c.what);
        struct seen {
            program_result r;
            std::string log, tree;
        } runs[2];
        for (int k = 0; k < 2; ++k) {
            sandbox sb;
            sb.write_config(four_folders);
            const std::string first = std::string("work/in/") + c.first;
            if (std::string(c.first).ends_with(".LZH"))
                sb.write_file(first, lzh_bytes({"MEMBER.DOC", "-lh0-", 0, 600000, 600000}) +
                                         std::string(1, '\0'));
            else
                sb.write_file(first, std::string(600000, 'a'));
            sb.write_file("work/in/B.DOC", std::string(500000, 'b'));
            sb.write_file("work/in/C.DOC", std::string(200000, 'c'));
            for (const char* n : {c.first, "B.DOC", "C.DOC"})
                set_mtime_ns(sb.path(std::string("work/in/") + n), base_time);
            sb.make_dir("work/out");
            const std::string script =
                std::string("set -e; mount -t tmpfs -o size=1m tmpfs out; mkdir out/doc; ") +
                c.existing +
                " st=0; \"$0\" \"$@\" || st=$?;"
                " find out -type f -printf '%p %s\\n' | LC_ALL=C sort > ../tree; exit $st";
            std::vector<std::string> args = {
                "-m", "sh", "-c", script, sb.program(), "in/*.*", k == 0 ? "--jobs=1" : "--jobs=4"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            runs[k].r = run_process("/usr/bin/unshare", args, {}, sb.path("work"));
            if (runs[k].r.status != 0 && runs[k].r.err.find("mount") != std::string::npos)
                GTEST_SKIP() << runs[k].r.err;
            runs[k].log = sb.read_file("work/HAKOWAKE.ERR");
            runs[k].tree = sb.read_file("tree") + tree_listing(sb.path("work/in"));
        }
        const seen& serial = runs[0];
        EXPECT_EQ(serial.r.status, 0) << serial.r.err;
        EXPECT_EQ(serial.r.err, dos("ディスクが一杯です\n"));
        EXPECT_NE(serial.tree.find("out/doc/C.DOC 200000\n"), std::string::npos) << serial.tree;
        EXPECT_EQ(serial.tree.find("out/doc/B.DOC"), std::string::npos) << serial.tree;
        EXPECT_EQ(runs[1].r.status, serial.r.status);
        EXPECT_EQ(runs[1].r.out, serial.r.out) << first_difference(serial.r.out, runs[1].r.out);
        EXPECT_EQ(runs[1].r.err, serial.r.err);
        EXPECT_EQ(runs[1].log, serial.log);
        EXPECT_EQ(runs[1].tree, serial.tree) << first_difference(serial.tree, runs[1].tree);
    }
}

// /B copies nothing: the script is the serial run's.
TEST(jobs, with_a_batch_script_it_changes_nothing) {
    std::string scripts[2];
    for (int k = 0; k < 2; ++k) {
        sandbox sb;
        sb.write_config(four_folders);
        many_files(sb, "work/in", 50);
        program_result r = sb.run({"in/*.*", "/B", "--mkdir", k == 0 ? "--jobs=1" : "--jobs=8"});
        EXPECT_EQ(r.status, 0);
        scripts[k] = sb.read_file("work/HAKOBE.BAT") + r.out;
        EXPECT_FALSE(sb.exists("work/out"));
    }
    EXPECT_EQ(scripts[0], scripts[1]);
}

}  // namespace
