// Whole runs with --archives over the archives of a security review: ones
// that declare far more than they hold, ZIPs whose headers disagree, split
// sets, encrypted RARs, long Japanese names, a FIFO in an archive's place.
// Each runs in a fresh folder; the whole run (program and confined reader)
// stays within 256 MB and 30 s, and the ordinary file after the archive is
// still sorted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/archive_build.h"
#include "support/sandbox.h"

namespace {

const char* const rules =
    "head_path = out\n"
    "other_path = out/ETC\n"
    "A:.DOC = DOC\n"
    "B:.IMG = IMG\n"
    "C:.TXT = TXT\n";

// The peak the whole run (program and reader) may reach.
constexpr long peak_kib_most = 256L * 1024;

const std::string log_header = crlf("---- Hakowake.EXE - Error infomation LOG ----\n");
const std::string too_large = "書庫が大きすぎるか、読むのに時間がかかりすぎます";

std::string column(const std::string& name) {
    std::string s = name;
    if (s.size() < 12) s.resize(12, ' ');
    return s + " ";
}
std::string arrow(const std::string& dest) {
    return crlf("---> " + dest + "\n");
}
std::string data_file(const std::string& name) {
    return slurp(std::string(HAKOWAKE_SOURCE_DIR) + "/tests/data/" + name);
}
char log_name[64];
std::string log_line(const std::string& path, const std::string& message) {
    std::snprintf(log_name, sizeof log_name, "%-12s", path.c_str());
    return dos(std::string("ERROR:") + log_name + "（" + message + "）\n");
}

std::string member_line(const std::string& name, unsigned long size, int slot, char letter) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%-12s  %7lu No.%02d  %c\r\n", name.c_str(), size, slot, letter);
    return buf;
}

/// One archive (or a set of files) and the ordinary z.DOC after it, run in a
/// fresh folder: the run's bytes, and its peak and time held to the bounds.
struct review_run {
    sandbox sb;
    review_run() { sb.write_config(rules); }
    program_result sort(std::vector<std::string> extra = {}) {
        sb.write_file("work/in/z.DOC", "the ordinary file\n");
        std::vector<std::string> args = {"in/*.*", "--archives"};
        args.insert(args.end(), extra.begin(), extra.end());
        run_options o;
        o.merged = true;
        program_result r = sb.run(args, o);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(sb.read_file("work/out/DOC/z.DOC"), "the ordinary file\n");
        EXPECT_GT(r.peak_rss_kib, 0);
        EXPECT_LE(r.peak_rss_kib, peak_kib_most) << "KiB at the peak";
        EXPECT_LE(r.seconds, 30.0);
        return r;
    }
    /// The lines of an archive refused with `message`, logged and marked.
    std::string refused(const std::string& name, const std::string& message) {
        EXPECT_EQ(mode_bits(sb.path("work/in/" + name)) & 0222, 0) << name;
        return column(name) + archive_note() + "\r\n" + dos(message + "\n");
    }
};

const std::string ordinary = column("z.DOC") + arrow(joined({"out", "DOC", "z.DOC"}));

TEST(archive_review, a_zip_is_routed_by_its_central_directory) {
    const std::string disagree = "書庫の目録と各メンバーのヘッダで名前が違います";
    {
        SCOPED_TRACE("central A.EXE, local A.DOC");
        review_run run;
        run.sb.write_file("work/in/a.zip", zip_parts({{"A.EXE", "A.DOC"}, {"B.TXT", "B.TXT"}})[0]);
        program_result r = run.sort();
        EXPECT_EQ(r.merged, run.refused("a.zip", disagree) + ordinary);
        EXPECT_EQ(run.sb.read_file("work/HAKOWAKE.ERR"),
                  log_header + log_line("in/a.zip", disagree));
    }
    {
        SCOPED_TRACE("a local name one byte longer");
        review_run run;
        run.sb.write_file("work/in/a.zip", zip_parts({{"A.DO", "A.DOC"}})[0]);
        program_result r = run.sort();
        EXPECT_EQ(r.merged, run.refused("a.zip", disagree) + ordinary);
    }
    {
        // Two records of the directory on one local header: each is a member.
        SCOPED_TRACE("overlapping members");
        review_run run;
        run.sb.write_file("work/in/a.zip",
                          zip_parts({{"A.TXT", "A.TXT"}, {"A.TXT", "A.TXT", true}})[0]);
        program_result r = run.sort({"/V"});
        EXPECT_EQ(r.merged, column("a.zip") + archive_note() + member_heading() +
                                member_line("A.TXT", 0, 3, 'C') + member_line("A.TXT", 0, 3, 'C') +
                                member_rule() + arrow(joined({"out", "TXT", "a.zip"})) + ordinary);
    }
}

TEST(archive_review, encrypted_rar_archives_get_the_message_of_what_is_encrypted) {
    const std::vector<built_member> members = {{"READ.ME", std::string(48, 'x')},
                                               {"MANUAL.DOC", std::string(32, 'y')}};
    const std::string data = "書庫のデータが暗号化されていて、名前が読めません";
    const std::string headers = "書庫のヘッダが暗号化されています";
    const std::string damaged = "書庫が壊れているか、読めない形式です";
    struct rar_case {
        const char* what;
        std::string bytes;
        const char* message;  ///< nullptr: routed by its names
    };
    const rar_case cases[] = {
        {"RAR 4, data encrypted", rar4_archive(members, {.encrypted_data = true}), nullptr},
        {"RAR 5, data encrypted", rar5_archive(members, {.encrypted_data = true}), nullptr},
        {"RAR 4, solid, data encrypted",
         rar4_archive(members, {.solid = true, .encrypted_data = true}), data.c_str()},
        {"RAR 5, solid, data encrypted",
         rar5_archive(members, {.solid = true, .encrypted_data = true}), data.c_str()},
        {"RAR 5, headers encrypted", rar5_archive(members, {.encrypted_headers = true}),
         headers.c_str()},
        // The fuzzer's find, less the byte that named its format: a header whose
        // data area is said to be near 2^64 bytes long.
        {"RAR 5, data said to reach past the end",
         slurp(std::string(HAKOWAKE_SOURCE_DIR) +
               "/tests/fuzz-regressions/archive_library/rar5-data-size-near-two-to-the-64")
             .substr(1),
         damaged.c_str()},
    };
    for (const rar_case& c : cases) {
        SCOPED_TRACE(c.what);
        review_run run;
        run.sb.write_file("work/in/a.rar", c.bytes);
        program_result r = run.sort();
        if (c.message == nullptr) {
            EXPECT_EQ(r.merged, column("a.rar") + archive_note() +
                                    arrow(joined({"out", "DOC", "a.rar"})) + ordinary);
        } else {
            EXPECT_EQ(r.merged, run.refused("a.rar", c.message) + ordinary);
            EXPECT_EQ(run.sb.read_file("work/HAKOWAKE.ERR"),
                      log_header + log_line("in/a.rar", c.message));
        }
    }
}

/// Bytes that no compressor shrinks, the same at every run.
std::string noise(std::size_t n) {
    std::string s(n, '\0');
    std::uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

/// Runs an archiver in `dir` (below the sandbox root).
void archiver(const sandbox& sb, const std::string& dir, const std::string& exe,
              const std::vector<std::string>& args) {
    program_result r = run_process(exe, args, run_options{}, sb.path(dir));
    ASSERT_EQ(r.status, 0) << exe << ": " << r.err;
}

TEST(archive_review, the_volumes_of_a_split_set_go_where_its_first_volume_sends_it) {
    using vk = rar_options::volume_kind;
    review_run run;
    sandbox& sb = run.sb;
    // A RAR set of new names; its second volume alone would go to TXT.
    sb.write_file("work/in/n.part1.rar",
                  rar4_archive({{"A.DOC", "doc"}, {"X.TXT", noise(64)}}, {.volume = vk::first}));
    sb.write_file("work/in/n.part2.rar",
                  rar4_archive({{"X.TXT", noise(32)}, {"Y.TXT", "y"}}, {.volume = vk::later}));
    // One of old names, whose later volume comes first in the folder.
    sb.write_file("work/in/o.rar",
                  rar4_archive({{"A.DOC", "doc"}, {"X.TXT", noise(64)}}, {.volume = vk::first}));
    sb.write_file("work/in/o.r00",
                  rar4_archive({{"X.TXT", noise(32)}, {"Y.TXT", "y"}}, {.volume = vk::later}));
    // A second volume whose first is missing.
    sb.write_file("work/in/t.part2.rar",
                  rar4_archive({{"X.TXT", noise(32)}}, {.volume = vk::later}));
    // A 7z and a ZIP split by the archivers themselves.
    sb.write_file("stage/MANUAL.DOC", noise(100000));
    sb.write_file("stage/MAIN.C", noise(40000));
    archiver(
        sb, "stage", "/usr/bin/7z",
        {"a", "-bso0", "-bsp0", "-mx0", "-v64k", sb.path("work/in/s.7z"), "MANUAL.DOC", "MAIN.C"});
    archiver(sb, "stage", "/usr/bin/zip",
             {"-q", "-0", "-s", "64k", sb.path("work/in/y.zip"), "MANUAL.DOC", "MAIN.C"});
    ASSERT_TRUE(sb.exists("work/in/s.7z.003"));
    ASSERT_TRUE(sb.exists("work/in/y.z02"));
    ASSERT_FALSE(sb.exists("work/in/y.z03"));
    program_result r = run.sort();
    std::string expected;
    auto routed = [&](const std::string& name) {
        expected += column(name) + archive_note() + arrow(joined({"out", "DOC", name}));
    };
    routed("n.part1.rar");
    routed("n.part2.rar");
    routed("o.r00");
    routed("o.rar");
    for (const char* part : {"s.7z.001", "s.7z.002", "s.7z.003"}) routed(part);
    expected += column("t.part2.rar") + "\r\n" +
                dos("分割書庫の最初の巻 t.part1.rar がありません\n") +
                arrow(joined({"out", "ETC", "t.part2.rar"}));
    routed("y.z01");
    routed("y.z02");
    routed("y.zip");
    EXPECT_EQ(r.merged, expected + ordinary);
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header);
}

TEST(archive_review, a_moved_first_volume_still_routes_the_volumes_after_it) {
    using vk = rar_options::volume_kind;
    review_run run;
    run.sb.write_file("work/in/n.part1.rar", rar4_archive({{"A.DOC", "doc"}, {"X.TXT", noise(64)}},
                                                          {.volume = vk::first}));
    run.sb.write_file("work/in/n.part2.rar",
                      rar4_archive({{"X.TXT", noise(32)}}, {.volume = vk::later}));
    program_result r = run.sort({"--move"});
    // The second takes what the scan of the first gave: nothing is searched.
    EXPECT_EQ(r.merged, column("n.part1.rar") + archive_note() +
                            arrow(joined({"out", "DOC", "n.part1.rar"})) + column("n.part2.rar") +
                            arrow(joined({"out", "DOC", "n.part2.rar"})) + ordinary);
    EXPECT_EQ(tree(run.sb.path("work/in")), std::vector<std::string>{});
}

TEST(archive_review, a_long_japanese_name_routes_alike_in_every_container) {
    // The dot at code page 932 byte 18, UTF-8 byte 27: inside the 30-byte
    // window as the DOS program counted, with the last letter of .DOC past
    // it were the UTF-8 bytes counted.
    const std::string name = "表表表表表表表表表.DOC";
    review_run run;
    sandbox& sb = run.sb;
    sb.write_file("stage/" + name, "doc");
    const std::string in = sb.path("work/in/");
    archiver(sb, "stage", "/usr/bin/7z", {"a", "-bso0", "-bsp0", in + "a.7z", name});
    archiver(sb, "stage", "/usr/bin/zip", {"-q", "-X", in + "a.zip", name});
    archiver(sb, "stage", "/usr/bin/bsdtar", {"-cf", in + "a.tar", name});
    archiver(sb, "stage", "/usr/bin/genisoimage",
             {"-quiet", "-R", "-J", "-input-charset", "utf-8", "-o", in + "a.iso", "."});
    // A ZIP of the name's code page 932 bytes, as Japanese Windows writes it.
    sb.write_file("work/in/b.zip", zip_parts({{sjis(name), sjis(name)}})[0]);
    sb.write_file("work/in/" + name, "the loose file");
    program_result r = run.sort();
    std::string expected;
    for (const char* archive : {"a.7z", "a.iso", "a.tar", "a.zip", "b.zip"})
        expected += column(archive) + archive_note() + arrow(joined({"out", "DOC", archive}));
    expected += ordinary + dos(column(name) + "---> out/DOC/" + name + "\n");
    EXPECT_EQ(r.merged, expected);
}

TEST(archive_review, a_fifo_put_in_place_of_a_listed_archive_is_never_waited_on) {
    review_run run;
    sandbox& sb = run.sb;
    // a.DOC meets a file of its name and the run asks what to do: while it
    // waits for the key, b.zip (listed already) becomes a FIFO.
    sb.write_file("work/in/a.DOC", "new");
    sb.write_file("work/out/DOC/a.DOC", "old");
    sb.write_file("work/in/b.zip", zip_parts({{"B.DOC", "B.DOC"}})[0]);
    sb.write_file("work/in/z.DOC", "the ordinary file\n");
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const std::string program = sb.program(), work = sb.path("work");
    const std::string home = "HOME=" + sb.path("home"),
                      config = "XDG_CONFIG_HOME=" + sb.path("config-home");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close_range(3, ~0U, 0);
        if (::chdir(work.c_str()) != 0) ::_exit(126);
        ::setenv("LC_ALL", "C", 1);
        ::putenv(const_cast<char*>(home.c_str()));
        ::putenv(const_cast<char*>(config.c_str()));
        const char* argv[] = {program.c_str(), "in/*.*", "--archives", nullptr};
        ::execv(program.c_str(), const_cast<char**>(argv));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    await_asleep(pid, 1, in_read_of(0));
    ASSERT_EQ(::rename(sb.path("work/in/b.zip").c_str(), sb.path("work/b.zip").c_str()), 0);
    ASSERT_EQ(::mkfifo(sb.path("work/in/b.zip").c_str(), 0644), 0);
    ASSERT_EQ(::write(in[1], "I", 1), 1);
    ::close(in[1]);
    std::string merged;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        merged.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    struct rusage usage {};
    const int status = await_child(pid, "hakowake", child_time_limit_s, &usage);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_LE(usage.ru_maxrss, peak_kib_most) << "KiB at the peak";
    const std::string unreadable = "ファイルが読めません";
    const std::string tail =
        column("b.zip") + archive_note() + "\r\n" + dos(unreadable + "\n") + ordinary;
    ASSERT_GE(merged.size(), tail.size());
    EXPECT_EQ(merged.rfind(column("a.DOC"), 0), 0u);
    EXPECT_EQ(merged.substr(merged.size() - tail.size()), tail);
    EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header +
                                                     log_line("in/a.DOC", "コピーしませんでした") +
                                                     log_line("in/b.zip", unreadable));
    EXPECT_EQ(sb.read_file("work/out/DOC/z.DOC"), "the ordinary file\n");
    EXPECT_EQ(sb.read_file("work/out/DOC/a.DOC"), "old");
}

struct limits_case {
    const char* what;
    const char* fixture;  ///< under tests/data
    const char* name;     ///< the archive's name in the run
    std::vector<std::string> options;
    const char* routed;  ///< the archive's folder; nullptr: refused as too large
};

TEST(archive_review, every_hostile_archive_ends_within_the_ceilings_and_the_run_goes_on) {
    // At the default ceilings where the case ends at once; under a lower
    // memory ceiling where the default would show the same, only slower (and
    // where a sanitizer's shadow of 256 MB of heap would pass the bound of
    // the whole run by itself).
    const std::vector<std::string> low = {"--archive-limits=32,30"};
    const limits_case cases[] = {
        {"a 7z whose packed header declares 10,000,000 files", "names_10m.7z", "a.7z", {}, nullptr},
        {"a 7z of one link whose target is 1 GiB of zeros", "link_1gib.7z", "a.7z", low, nullptr},
        {"a tar.xz whose sparse map lists 20,000,000 entries", "sparse_20m.tar.xz", "a.tar.xz", low,
         nullptr},
        {"a xar named .zip: the look for its real format", "toc_bomb.xar", "a.zip", low, nullptr},
        {"a xar named .7z", "toc_bomb.xar", "a.7z", low, nullptr},
        {"an honest tar.zst of a README and a 1 GiB disk image",
         "disk_1gib.tar.zst",
         "a.tar.zst",
         {},
         "IMG"},
        {"a bzip2 bomb, 2 GiB of zeros, against a ceiling of 1 s",
         "zeros_2gib.tar.bz2",
         "a.tbz2",
         {"--archive-limits=256,1"},
         nullptr},
    };
    for (const limits_case& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox sb;
        sb.write_config(rules);
        const std::string archive = data_file(c.fixture);
        ASSERT_FALSE(archive.empty()) << c.fixture;
        sb.write_file(std::string("work/in/") + c.name, archive);
        sb.write_file("work/in/z.DOC", "the ordinary file\n");
        std::vector<std::string> args = {"in/*.*", "--archives"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run_options o;
        o.merged = true;
        program_result r = sb.run(args, o);
        const std::string in = std::string("in/") + c.name;
        std::string expected = column(c.name) + archive_note();
        if (c.routed != nullptr) {
            expected += arrow(joined({"out", c.routed, c.name}));
            EXPECT_EQ(sb.read_file(std::string("work/out/") + c.routed + "/" + c.name), archive);
            EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header);
        } else {
            expected += "\r\n" + dos(too_large + "\n");
            EXPECT_EQ(sb.read_file("work/HAKOWAKE.ERR"), log_header + log_line(in, too_large));
            EXPECT_EQ(mode_bits(sb.path("work/" + in)) & 0222, 0);
        }
        expected += column("z.DOC") + arrow(joined({"out", "DOC", "z.DOC"}));
        EXPECT_EQ(r.merged, expected);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(sb.read_file("work/out/DOC/z.DOC"), "the ordinary file\n");
        EXPECT_EQ(sb.read_file("work/" + in), archive);
        EXPECT_GT(r.peak_rss_kib, 0);
        EXPECT_LE(r.peak_rss_kib, peak_kib_most) << "KiB at the peak";
        EXPECT_LE(r.seconds, 30.0);
    }
}

}  // namespace
