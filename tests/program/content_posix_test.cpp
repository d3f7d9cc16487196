// --content: a file whose name matches no rule goes where what its bytes are
// sends it (libmagic, then the system's MIME table); a name that a rule
// names wins and the file is not opened for it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support/lzh_build.h"
#include "support/photo_build.h"
#include "support/sandbox.h"
#include "support/watch_run.h"

namespace {

const char* const rules =
    "head_path = out\nother_path = out/ETC\nA:.PDF = PDF\nB:.JPG = PIC\nB:.PNG = PIC\n"
    "C:.ZIP = ZIP\nC:.TXT = TXT\nC:.GZ = GZ\nA:.DOC = DOC\nA:.C = SRC\n";

const std::string pdf = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\n";
const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0"
                                    "\x90wS\xde", 33);
const std::string jpeg = exif_jpeg("2019:05:04 10:11:12");
const std::string gzip = std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03K\xcc\x02\0\x8d\xef\x02\xd2\x01\0\0\0", 23);

// A ZIP of one stored member, "a.c", as zip writes it.
std::string zip_of(const std::string& member) {
    std::string local, central;
    auto le = [](std::string& s, unsigned v, int n) {
        for (int k = 0; k < n; ++k) s += static_cast<char>(v >> (8 * k) & 0xFF);
    };
    const std::string data = "int main;\n";
    unsigned crc = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    local = "PK\x03\x04";
    le(local, 10, 2), le(local, 0, 2), le(local, 0, 2), le(local, 0, 2), le(local, 0x21, 2);
    le(local, crc, 4), le(local, unsigned(data.size()), 4), le(local, unsigned(data.size()), 4);
    le(local, unsigned(member.size()), 2), le(local, 0, 2);
    local += member + data;
    central = "PK\x01\x02";
    le(central, 20, 2), le(central, 10, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 2);
    le(central, 0x21, 2), le(central, crc, 4), le(central, unsigned(data.size()), 4);
    le(central, unsigned(data.size()), 4), le(central, unsigned(member.size()), 2);
    le(central, 0, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 4);
    le(central, 0, 4);
    central += member;
    std::string end = "PK\x05\x06";
    le(end, 0, 2), le(end, 0, 2), le(end, 1, 2), le(end, 1, 2);
    le(end, unsigned(central.size()), 4), le(end, unsigned(local.size()), 4), le(end, 0, 2);
    return local + central + end;
}

struct content_case {
    const char* name;
    std::string bytes;
    const char* by_content;  ///< its folder under --content
};

std::vector<content_case> cases() {
    std::string random;
    unsigned x = 12345;
    for (int i = 0; i < 4096; ++i) random += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return {
        {"download", pdf, "out/PDF"},
        {"IMG_1234", jpeg, "out/PIC"},
        {"image", png, "out/PIC"},
        {"shot.dat", png, "out/PIC"},            // an extension no rule names
        {"bundle", zip_of("a.c"), "out/ZIP"},    // libmagic names none: the MIME table
        {"notes", "a line of plain text\nand another\n", "out/TXT"},
        {"packed", gzip, "out/GZ"},
        {"noise", random, "out/ETC"},            // nothing a rule names
        {"empty", "", "out/ETC"},
        {"report.doc", png, "out/DOC"},          // a name a rule names wins
        {"photo.c", jpeg, "out/SRC"},        // misleading: still its name's rule
    };
}

std::string line(const std::string& name, const std::string& folder) {
    std::string shown = name;
    shown.resize(std::max<std::size_t>(shown.size(), 12), ' ');
    return shown + " ---> " + folder + "/" + name + "\n";
}

TEST(content_posix, a_name_no_rule_names_goes_by_what_the_file_is) {
    for (bool content : {false, true}) {
        sandbox sb;
        sb.write_config(rules);
        std::vector<content_case> all = cases();
        std::sort(all.begin(), all.end(),
                  [](const content_case& a, const content_case& b) {
                      return std::string(a.name) < b.name;
                  });
        std::string want;
        for (const content_case& c : all) {
            sb.write_file(std::string("work/in/") + c.name, c.bytes);
            set_mtime_ns(sb.path(std::string("work/in/") + c.name), 1600000000123456789LL);
            std::string name = c.name;
            bool named = name == "report.doc" || name == "photo.c";
            want += line(name, content || named ? c.by_content : "out/ETC");
        }
        std::vector<std::string> args = {"in/*.*"};
        if (content) args.emplace_back("--content");
        program_result r = sb.run(args);
        EXPECT_EQ(r.out, crlf(want)) << (content ? "--content" : "by names");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        for (const content_case& c : all) {
            std::string name = c.name;
            bool named = name == "report.doc" || name == "photo.c";
            std::string dest =
                std::string("work/") + (content || named ? c.by_content : "out/ETC") + "/" + name;
            EXPECT_EQ(sb.read_file(dest), c.bytes) << dest;
            EXPECT_EQ(mtime_ns(sb.path(dest)), 1600000000123456789LL) << dest;
        }

        // The batch script routes by content too.
        sandbox script;
        script.write_config(rules);
        for (const content_case& c : all) script.write_file(std::string("work/in/") + c.name, c.bytes);
        args.emplace_back("/B");
        r = script.run(args);
        EXPECT_EQ(r.out, crlf(want));
        EXPECT_NE(script.read_file("work/HAKOBE.BAT").find(content ? "COPY in/download out/PDF/download"
                                                                   : "COPY in/download out/ETC/download"),
                  std::string::npos);
    }
}

TEST(content_posix, archives_found_by_content_go_by_their_members) {
    sandbox sb;
    sb.write_config(rules);
    // Content that is an LZH archive goes by its members, as a .LZH does.
    sb.write_file("work/in/old_download", lzh_archive({{"README.DOC"}}));
    // A ZIP is routed by its members under --archives, else by its own rule.
    sb.write_file("work/in/bundle", zip_of("main.c"));
    program_result r = sb.run({"in/*.*", "--content", "--archives"});
    EXPECT_EQ(r.out, crlf("bundle       " + archive_note() + "---> out/SRC/bundle\n" +
                          "old_download " + archive_note() + "---> out/DOC/old_download\n"));
    EXPECT_EQ(r.status, 0);

    sandbox plain;
    plain.write_config(rules);
    plain.write_file("work/in/old_download", lzh_archive({{"README.DOC"}}));
    plain.write_file("work/in/bundle", zip_of("main.c"));
    r = plain.run({"in/*.*", "--content"});
    EXPECT_EQ(r.out, crlf("bundle       ---> out/ZIP/bundle\n"
                          "old_download " + archive_note() + "---> out/DOC/old_download\n"));
    // /N searches no archive: the LZH content has no rule of its own here.
    sandbox n;
    n.write_config(rules);
    n.write_file("work/in/old_download", lzh_archive({{"README.DOC"}}));
    r = n.run({"in/*.*", "--content", "/N"});
    EXPECT_EQ(r.out, crlf("old_download ---> out/ETC/old_download\n"));
}

TEST(content_posix, a_link_or_an_unreadable_file_is_not_looked_at) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/image", png);
    ASSERT_EQ(::symlink("image", sb.path("work/in/link").c_str()), 0);
    ASSERT_EQ(::mkfifo(sb.path("work/in/fifo").c_str(), 0644), 0);
    program_result r = sb.run({"in/*.*", "--content", "/B"});
    // The link is copied as its file, as always, but its content is not
    // followed; the FIFO is never found.
    EXPECT_EQ(r.out, crlf("image        ---> out/PIC/image\n"
                          "link         ---> out/ETC/link\n"));
    EXPECT_EQ(r.status, 0);
}

TEST(content_posix, a_file_whose_name_a_rule_names_is_not_opened_to_be_looked_at) {
    if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/named.PDF", pdf);
    sb.write_file("work/in/unnamed", pdf);
    run_options o;
    o.cwd = "work";
    // LeakSanitizer cannot run under ptrace; the leak checks run elsewhere.
    o.env = {"ASAN_OPTIONS=detect_leaks=0"};
    program_result r = run_process("/usr/bin/strace",
                                   {"-f", "-qq", "-e", "trace=open,openat,openat2", "-o",
                                    sb.path("trace"), sb.program(), "in/*.*", "--content", "/B"},
                                   o, sb.path("work"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, crlf("named.PDF    ---> out/PDF/named.PDF\n"
                          "unnamed      ---> out/PDF/unnamed\n"));
    const std::string trace = sb.read_file("trace");
    EXPECT_EQ(trace.find("in/named.PDF"), std::string::npos) << trace;
    EXPECT_NE(trace.find("in/unnamed"), std::string::npos) << trace;
}

// Every kind the look tells apart, as a few hundred files in a mixed order,
// with the folder each must go to: found by the first walk of the database
// (PDF, PNG, JPEG), by the MIME type and a second walk (ZIP, BMP), by the
// library's look at text, by the MIME table after libmagic's own extensions
// matched no rule (GIF), by nothing (noise, empty), by a name a rule names
// (never looked at), and a link (whose content is not followed).
struct mixed_file {
    std::string name, bytes;
    const char* folder;
    bool link = false;
};

std::vector<mixed_file> mixed_files(int count) {
    const std::string gif("GIF89a\x01\0\x01\0\x80\0\0\0\0\0\xff\xff\xff,\0\0\0\0\x01\0\x01\0\0\x02\x02"
                          "D\x01\0;",
                          35);
    const std::string bmp("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0"
                          "\0\0\0\0\x04\0\0\0\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\0",
                          58);
    const std::vector<std::pair<std::string, const char*>> kinds = {
        {pdf, "out/PDF"},
        {png, "out/PIC"},
        {jpeg, "out/PIC"},
        {zip_of("a.c"), "out/ZIP"},
        {"a line of plain text\nand another\n", "out/TXT"},
        {gif, "out/ETC"},
        {bmp, "out/BMP"},
        {std::string("\x93\x2a\x05\xee\x10\x7f\x00\xd1", 8), "out/ETC"},
        {"", "out/ETC"},
    };
    std::vector<mixed_file> out;
    for (int i = 0; i < count; ++i) {
        char name[32];
        const auto& k = kinds[static_cast<std::size_t>(i * 7 % 9)];
        std::snprintf(name, sizeof name, "f%03d", i);
        // Some with a tail of other bytes; the empty file stays empty.
        std::string tail(k.first.empty() ? 0 : static_cast<std::size_t>(i % 5), 'x');
        out.push_back({name, k.first + tail, k.second});
        if (i % 40 == 3) {
            std::snprintf(name, sizeof name, "f%03d.doc", i);
            out.push_back({name, png, "out/DOC"});
        }
        if (i % 60 == 5) {
            std::snprintf(name, sizeof name, "f%03d_link", i);
            out.push_back({name, "f000", "out/ETC", true});
        }
    }
    std::sort(out.begin(), out.end(),
              [](const mixed_file& a, const mixed_file& b) { return a.name < b.name; });
    return out;
}

const char* const mixed_rules =
    "head_path = out\nother_path = out/ETC\nA:.PDF = PDF\nB:.JPG = PIC\nB:.PNG = PIC\n"
    "C:.ZIP = ZIP\nC:.TXT = TXT\nA:.DOC = DOC\nC:.BMP = BMP\n";

void build_mixed(sandbox& sb, const std::vector<mixed_file>& files) {
    sb.write_config(mixed_rules);
    for (const mixed_file& f : files) {
        const std::string path = sb.path("work/in/" + f.name);
        if (f.link) {
            ASSERT_EQ(::symlink(f.bytes.c_str(), path.c_str()), 0);
            continue;
        }
        sb.write_file("work/in/" + f.name, f.bytes);
        set_mtime_ns(path, 1600000000123456789LL);
    }
}

// Every path below `dir` (the sources and the tree they are sorted into),
// with its bytes and stamp.
std::string tree_state(const std::string& dir) {
    std::string out;
    for (const std::string& rel : tree(dir)) {
        if (!rel.starts_with("in/") && !rel.starts_with("out/")) continue;
        const std::string p = dir + "/" + rel;
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        out += rel + " " + std::to_string(mtime_ns(p)) + " " +
               (S_ISLNK(st.st_mode) ? std::string("link") : slurp(p)) + "\n";
    }
    return out;
}

TEST(content_posix, looks_made_ahead_leave_what_one_look_at_a_time_leaves) {
    const std::vector<mixed_file> files = mixed_files(240);
    // What one look at a time gives: each file's line names its kind's folder.
    std::string want;
    for (const mixed_file& f : files) want += line(f.name, f.folder);
    for (bool batch : {true, false}) {
        SCOPED_TRACE(batch ? "/B" : "copies");
        std::string serial_tree;
        // --jobs=1 looks at one file at a time; without --jobs the looks run
        // on a few threads ahead of the pass; --jobs=3 adds copy workers.
        for (const char* jobs : {"--jobs=1", "", "--jobs=3"}) {
            SCOPED_TRACE(jobs);
            sandbox sb;
            build_mixed(sb, files);
            std::vector<std::string> args = {"in/*.*", "--content"};
            if (batch) args.emplace_back("/B");
            if (jobs[0] != '\0') args.emplace_back(jobs);
            program_result r = sb.run(args);
            EXPECT_EQ(r.out, crlf(want));
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            std::string script;
            for (const mixed_file& f : files)
                script += "COPY in/" + f.name + " " + f.folder + "/" + f.name + "\n";
            if (batch) {
                EXPECT_EQ(sb.read_file("work/HAKOBE.BAT"), crlf(script));
            }
            const std::string state = tree_state(sb.path("work"));
            if (serial_tree.empty()) serial_tree = state;
            EXPECT_TRUE(state == serial_tree) << "the tree differs from the serial run's";
        }
    }
}

TEST(content_posix, archives_by_content_are_read_while_the_looks_ahead_rest) {
    // Under --archives the library reads each ZIP in a child process, which
    // the pass starts while the threads look at the files after it: a
    // thread that held a lock at that moment (the allocator's) would leave
    // the child waiting on it for ever.
    const std::vector<mixed_file> files = mixed_files(180);
    std::string serial_out, serial_script;
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
        SCOPED_TRACE(jobs);
        sandbox sb;
        build_mixed(sb, files);
        program_result r = sb.run({"in/*.*", "--content", "--archives", "/B", jobs});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        const std::string script = sb.read_file("work/HAKOBE.BAT");
        if (serial_out.empty()) {
            serial_out = r.out;
            serial_script = script;
            // The ZIPs went by their members.
            EXPECT_NE(r.out.find(archive_note()), std::string::npos) << r.out;
            continue;
        }
        EXPECT_EQ(r.out, serial_out);
        EXPECT_EQ(script, serial_script);
    }
}

TEST(content_posix, a_database_named_by_magic_is_the_one_every_thread_walks) {
    // A database of its own, in libmagic's source form, which each thread's
    // handle then loads for itself: one type, and its extension.
    sandbox sb;
    sb.write_config("head_path = out\nother_path = out/ETC\nA:.HKW = HKW\nB:.PNG = PIC\n");
    sb.write_file("magic", "0\tstring\tHKW41DATA\ta test's own data\n!:ext\thkw\n");
    std::string want;
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d", i);
        sb.write_file(std::string("work/in/") + name, i % 2 == 0 ? "HKW41DATA and more\n" : png);
        // The own database knows no PNG.
        want += line(name, i % 2 == 0 ? "out/HKW" : "out/ETC");
    }
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
        run_options o;
        o.env = {"MAGIC=" + sb.path("magic")};
        program_result r = sb.run({"in/*.*", "--content", "/B", jobs}, o);
        EXPECT_EQ(r.out, crlf(want)) << jobs;
        EXPECT_EQ(r.err, "") << jobs;
        EXPECT_EQ(r.status, 0) << jobs;
    }
}

// Where the opens of the files in in/ came from, in a trace of strace -f.
struct open_trace {
    std::set<std::string> opened;    ///< the names opened
    std::set<std::string> threads;   ///< the threads that opened one
    bool made_threads = false;       ///< a thread was made (clone)
};

open_trace read_trace(const std::string& trace) {
    open_trace t;
    std::size_t at = 0;
    while (at < trace.size()) {
        std::size_t end = trace.find('\n', at);
        if (end == std::string::npos) end = trace.size();
        const std::string l = trace.substr(at, end - at);
        at = end + 1;
        const std::string tid = l.substr(0, l.find(' '));
        if (l.find(" clone") != std::string::npos) t.made_threads = true;
        std::size_t in = l.find("\"in/");
        if (in == std::string::npos) continue;
        t.opened.insert(l.substr(in + 4, l.find('"', in + 1) - in - 4));
        t.threads.insert(tid);
    }
    return t;
}

TEST(content_posix, files_are_looked_at_on_threads_only_when_there_are_more_than_a_few) {
    if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    struct threads_case {
        int unnamed;     ///< files no rule names, among named ones
        bool threads;    ///< their looks run on threads
    };
    for (threads_case c : {threads_case{3, false}, threads_case{40, true}}) {
        SCOPED_TRACE(c.unnamed);
        sandbox sb;
        sb.write_config(rules);
        std::set<std::string> unnamed;
        for (int i = 0; i < c.unnamed; ++i) {
            const std::string n = "u" + std::to_string(100 + i);
            sb.write_file("work/in/" + n, i % 2 != 0 ? pdf : png);
            sb.write_file("work/in/" + n + ".PDF", png);  // a name a rule names wins
            unnamed.insert(n);
        }
        run_options o;
        o.cwd = "work";
        o.env = {"ASAN_OPTIONS=detect_leaks=0"};
        program_result r = run_process(
            "/usr/bin/strace",
            {"-f", "-qq", "-e", "trace=open,openat,openat2,clone,clone3", "-o", sb.path("trace"),
             sb.program(), "in/*.*", "--content", "/B"},
            o, sb.path("work"));
        ASSERT_EQ(r.status, 0) << r.err;
        const open_trace t = read_trace(sb.read_file("trace"));
        // Each file no rule names is looked at; none that a rule names is
        // opened, whichever thread looks.
        EXPECT_EQ(t.opened, unnamed);
        EXPECT_EQ(t.made_threads, c.threads);
        EXPECT_EQ(t.threads.size() > 1, c.threads);
        // What each file is does not depend on who looked.
        const std::string script = sb.read_file("work/HAKOBE.BAT");
        for (int i = 0; i < c.unnamed; ++i) {
            const std::string n = "u" + std::to_string(100 + i);
            EXPECT_NE(script.find("COPY in/" + n + " out/" + (i % 2 != 0 ? "PDF/" : "PIC/") + n +
                                  "\r\n"),
                      std::string::npos)
                << n;
        }
    }
}

TEST(content_posix, a_watch_looks_at_what_arrives_after_a_pass_that_looked_ahead) {
    sandbox sb;
    sb.write_config(rules);
    std::string want;
    for (int i = 10; i < 22; ++i) {
        const std::string n = "p" + std::to_string(i);
        sb.write_file("work/in/" + n, pdf);
        want += line(n, "out/PDF");
    }
    watching w(sb, {"in/*.*", "--content", "--watch", "--settle=0.2"});
    ASSERT_TRUE(wait_until([&] { return sb.exists("work/out/PDF/p21"); }));
    sb.write_file("work/in/late", png);
    ASSERT_TRUE(wait_until([&] { return sb.exists("work/out/PIC/late"); }));
    EXPECT_EQ(w.stop(), 0);
    EXPECT_EQ(w.out(), crlf(want + line("late", "out/PIC")));
    EXPECT_EQ(w.err(), "");
    EXPECT_EQ(sb.read_file("work/out/PIC/late"), png);
}

// Files built to make a look at contents costly: a 1 GiB file of holes, deep
// nesting, a comma-separated text of a million fields, an OLE compound
// document whose sector chains loop, and an ELF header that claims 65,535
// sections and program headers far past its end. Each is looked at within
// the run's ceilings (peak of the whole run by wait4, its time), goes
// somewhere, and the ordinary file after them is still sorted.
TEST(content_posix, costly_files_are_looked_at_within_the_ceilings_and_the_run_goes_on) {
    sandbox sb;
    sb.write_config(rules);
    sb.write_file("work/in/holes", "");
    ASSERT_EQ(::truncate(sb.path("work/in/holes").c_str(), 1L << 30), 0);
    sb.write_file("work/in/nested", std::string(2 << 20, '['));
    std::string fields;
    for (int i = 0; i < 1000000; ++i) fields += i % 100 == 99 ? "a\n" : "a,";
    sb.write_file("work/in/fields", fields);
    std::string cdf("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8);
    cdf += std::string(512 - 8, '\0');
    for (int i = 0; i < 128; ++i) cdf += std::string("\0\0\0\0", 4);  // each sector its own next
    cdf += std::string(64 << 10, '\xff');
    sb.write_file("work/in/compound", cdf);
    std::string elf("\x7f" "ELF\x02\x01\x01", 7);
    elf += std::string(64 - 7, '\0');
    auto put = [&](std::size_t at, unsigned long long v, int n) {
        for (int k = 0; k < n; ++k) elf[at + k] = static_cast<char>(v >> (8 * k) & 0xFF);
    };
    put(16, 2, 2);                      // an executable
    put(18, 62, 2);                     // for x86-64
    put(32, 0x7ffffffffff0ULL, 8);      // program headers far past the end
    put(40, 0x7ffffffffff0ULL, 8);      // and the sections
    put(54, 56, 2), put(56, 0xffff, 2);
    put(58, 64, 2), put(60, 0xffff, 2), put(62, 0xfffe, 2);
    elf += std::string(4096, '\x41');
    sb.write_file("work/in/program", elf);
    sb.write_file("work/in/z.DOC", "the ordinary file\n");

    const program_result r = sb.run({"in/*.*", "--content"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sb.read_file("work/out/DOC/z.DOC"), "the ordinary file\n");
    for (std::string name : {"holes", "nested", "fields", "compound", "program"}) {
        name.resize(12, ' ');
        EXPECT_NE(r.out.find(name + " ---> out/"), std::string::npos) << name << "\n" << r.out;
    }
    std::printf("content: costly files looked at, peak %ld KiB, %.2f s\n", r.peak_rss_kib,
                r.seconds);
    EXPECT_GT(r.peak_rss_kib, 0);
    EXPECT_LE(r.peak_rss_kib, 256L * 1024) << "KiB at the peak";
    EXPECT_LE(r.seconds, 30.0);
}

}  // namespace
