// The Win32 services against real files: error classes of the exclusive
// create, read-only refusal, the search's attribute rules and time stamps.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32_services.h"
#include "text/cp932.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, with the services; paths are
// given with backslashes and the folder's drive, as on Windows.
class win32_fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // GetTempPathW gives at most MAX_PATH + 1 characters, ends the path with a backslash, and
        // returns its length without the final null, which is why the string is built from n
        // characters.
        wchar_t tmp[MAX_PATH + 1];
        DWORD n = ::GetTempPathW(MAX_PATH + 1, tmp);
        ASSERT_GT(n, 0u);
        // The process id keeps parallel runs apart, and the counter steps over folders left by
        // earlier ones. A cause other than a taken name fails at each step too, so the loop gives
        // up after 1000 tries.
        for (unsigned i = 0;; ++i) {
            ASSERT_LT(i, 1000u);
            std::wstring d = std::wstring(tmp, n) + L"hakowake-unit-" +
                             std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(i);
            if (::CreateDirectoryW(d.c_str(), nullptr)) {
                ASSERT_TRUE(narrow(d, dir_));
                break;
            }
        }
    }
    void TearDown() override {
        std::wstring d;
        if (!widen(dir_, d)) return;
        std::error_code ec;
        // Tests leave read-only files behind, and DeleteFileW refuses those, so every entry is set
        // back to normal before the tree is removed. Errors end the walk quietly; cleaning up does
        // not fail a test.
        for (auto it = fs::recursive_directory_iterator(d, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(d, ec);
    }

    std::string at(std::string_view rel) const { return dir_ + "\\" + std::string(rel); }
    // The wide form lets a test ask Win32 directly, so that a result of the services is checked by
    // something other than the services.
    std::wstring wide_at(std::string_view rel) const {
        std::wstring w;
        widen(at(rel), w);
        return w;
    }
    // The file must not exist yet, since create_new is exclusive. Attributes are set after the
    // close and straight through Win32, replacing the whole set; 0 leaves those the file was
    // created with. A failed ASSERT leaves only this helper, not the test that called it.
    void make_file(std::string_view rel, std::string_view bytes, DWORD attributes = 0) {
        dos_handle h = no_handle;
        ASSERT_EQ(sys.create_new(at(rel), h), dos_error::none) << rel;
        ASSERT_EQ(sys.write(h, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
        sys.close(h);
        if (attributes != 0) {
            ASSERT_TRUE(::SetFileAttributesW(wide_at(rel).c_str(), attributes));
        }
    }
    // Gives "<unreadable>" when the file cannot be opened, which the tests also use to show that a
    // file is gone. A read error ends the loop like the end of the file, with the bytes read so
    // far.
    std::string content(std::string_view rel) {
        dos_handle h = no_handle;
        if (sys.open_read(at(rel), h) != dos_error::none) return "<unreadable>";
        std::string out;
        char buf[256];
        for (long n; (n = sys.read(h, buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<std::size_t>(n));
        sys.close(h);
        return out;
    }
    // Collects the names in the order the search gives them; f carries the state of the search
    // from find_first to each find_next.
    std::vector<std::string> found(std::string_view spec, std::uint8_t attr) {
        std::vector<std::string> names;
        dos_find f;
        std::string name;
        for (bool more = sys.find_first(spec, attr, f, name); more; more = sys.find_next(f, name))
            names.push_back(name);
        return names;
    }

    std::string dir_;
    win32_services sys;
};

TEST(win32_error_class, table) {
    // Several Win32 codes fall into one class: a missing file counts as a missing path, and a
    // sharing violation as denied access. A full disk has no class of its own here and comes out
    // as other.
    const struct {
        DWORD err;
        dos_error expected;
    } cases[] = {
        {ERROR_FILE_EXISTS, dos_error::file_exists},      // 80
        {ERROR_ALREADY_EXISTS, dos_error::file_exists},   // 183
        {ERROR_ACCESS_DENIED, dos_error::access_denied},  // 5
        {ERROR_SHARING_VIOLATION, dos_error::access_denied},
        {ERROR_PATH_NOT_FOUND, dos_error::path_not_found},  // 3
        {ERROR_FILE_NOT_FOUND, dos_error::path_not_found},
        {ERROR_TOO_MANY_OPEN_FILES, dos_error::too_many_open},  // 4
        {ERROR_DISK_FULL, dos_error::other},
        {ERROR_INVALID_NAME, dos_error::other},
        {ERROR_INVALID_PARAMETER, dos_error::other},
    };
    for (const auto& c : cases) EXPECT_EQ(win32_error_class(c.err), c.expected) << c.err;
}

TEST_F(win32_fixture, exclusive_create_tells_its_failures_apart) {
    make_file("PLAIN.TXT", "plain");
    make_file("LOCKED.TXT", "locked");
    ASSERT_TRUE(sys.set_attributes(at("LOCKED.TXT"), dos_attr::read_only | dos_attr::archive));
    ASSERT_TRUE(sys.make_dir(at("SUB")));
    // PLAIN.TXT, LOCKED.TXT and SUB all exist, but just the writable file answers file_exists. A
    // read-only file or a folder of that name answers access_denied, so a caller can tell a file
    // it could replace from one it could not.
    const struct {
        const char* rel;
        dos_error expected;
    } cases[] = {
        {"PLAIN.TXT", dos_error::file_exists},
        {"plain.txt", dos_error::file_exists},  // names ignore case
        {"LOCKED.TXT", dos_error::access_denied},
        {"SUB", dos_error::access_denied},
        {"MISSING\\A.TXT", dos_error::path_not_found},
        {"SUB\\NEW.TXT", dos_error::none},
    };
    for (const auto& c : cases) {
        dos_handle h = no_handle;
        EXPECT_EQ(sys.create_new(at(c.rel), h), c.expected) << c.rel;
        // A handle comes back exactly when the create succeeded. The close below runs in every
        // row, so it is also called with no_handle.
        EXPECT_EQ(h == no_handle, c.expected != dos_error::none) << c.rel;
        sys.close(h);
    }
    // The refused creates did not touch the contents.
    EXPECT_EQ(content("PLAIN.TXT"), "plain");
    EXPECT_EQ(content("SUB\\NEW.TXT"), "");
}

TEST_F(win32_fixture, a_read_only_file_is_never_written_truncated_or_deleted) {
    make_file("DEST.LZH", "original");
    make_file("NEW.TMP", "replacement");
    ASSERT_TRUE(sys.set_attributes(at("DEST.LZH"), dos_attr::read_only | dos_attr::archive));
    // Asks Win32 itself: both bits arrived, and the hidden bit, included in the mask, did not come
    // along.
    EXPECT_EQ(::GetFileAttributesW(wide_at("DEST.LZH").c_str()) &
                  (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    // One variable serves all four refused opens; it must still be no_handle after the last.
    dos_handle h = no_handle;
    EXPECT_EQ(sys.open_write_existing(at("DEST.LZH"), h), dos_error::access_denied);
    EXPECT_EQ(sys.create_truncate(at("DEST.LZH"), h), dos_error::access_denied);
    EXPECT_EQ(sys.open_append(at("DEST.LZH"), h), dos_error::access_denied);
    EXPECT_EQ(sys.open_write_truncate(at("DEST.LZH"), h), dos_error::access_denied);
    EXPECT_EQ(h, no_handle);
    EXPECT_FALSE(sys.delete_file(at("DEST.LZH")));
    // A refused rename leaves both sides alone: the target keeps its bytes and the replacement
    // keeps its name, as the two reads below show.
    EXPECT_FALSE(sys.rename_over(at("NEW.TMP"), at("DEST.LZH")));
    EXPECT_EQ(content("DEST.LZH"), "original");
    EXPECT_EQ(content("NEW.TMP"), "replacement");
    // Once writable again, the same calls go through.
    ASSERT_TRUE(sys.set_attributes(at("DEST.LZH"), dos_attr::archive));
    EXPECT_TRUE(sys.rename_over(at("NEW.TMP"), at("DEST.LZH")));
    EXPECT_EQ(content("DEST.LZH"), "replacement");
}

TEST_F(win32_fixture, the_search_never_finds_hidden_or_system_entries) {
    make_file("A.LZH", "a");
    make_file("B.LZH", "b", FILE_ATTRIBUTE_HIDDEN);
    make_file("C.LZH", "c", FILE_ATTRIBUTE_SYSTEM);
    make_file("D.LZH", "d", FILE_ATTRIBUTE_READONLY);
    make_file("e.lzh", "e");
    ASSERT_TRUE(sys.make_dir(at("F.LZH")));
    ASSERT_TRUE(sys.make_dir(at("G.LZH")));
    ASSERT_TRUE(::SetFileAttributesW(wide_at("G.LZH").c_str(), FILE_ATTRIBUTE_HIDDEN));
    // The temporary file is closed but not deleted, and no search below may return its name.
    std::string tmp;
    dos_handle h = no_handle;
    ASSERT_EQ(sys.create_temp(at("A.LZH"), tmp, h), dos_error::none);
    sys.close(h);

    using names = std::vector<std::string>;
    // Without the directory bit the folder F.LZH is left out. The pattern ignores case, so e.lzh
    // matches.
    EXPECT_EQ(found(at("*.LZH"), dos_attr::read_only | dos_attr::archive),
              (names{"A.LZH", "D.LZH", "e.lzh"}));
    // The directory bit adds folders to the files and does not replace them; D.LZH comes even
    // though read_only is not asked for. The names are in byte order, capitals before small
    // letters: F.LZH precedes e.lzh, where NTFS itself would list e first.
    EXPECT_EQ(found(at("*.*"), dos_attr::directory), (names{"A.LZH", "D.LZH", "F.LZH", "e.lzh"}));
    // Spelling out the full name does not reveal a hidden file, nor a hidden folder on the next
    // line.
    EXPECT_EQ(found(at("B.LZH"), dos_attr::directory), names{});
    EXPECT_EQ(found(at("G.LZH"), dos_attr::directory), names{});
    EXPECT_EQ(found(at("NOWHERE\\*.*"), dos_attr::directory), names{});
}

// "." and ".." written out in full are directories, as steps of a
// destination; a pattern that ends in '.' finds names without an extension.
TEST_F(win32_fixture, dot_steps_and_a_final_dot) {
    for (const char* n : {"README", "AB", "A.B"}) make_file(n, "x");
    ASSERT_TRUE(sys.make_dir(at("SUB")));
    using names = std::vector<std::string>;
    // The name found is the step as written, not the real name of the folder it leads to.
    EXPECT_EQ(found(at("."), dos_attr::directory), names{"."});
    EXPECT_EQ(found(at("SUB\\.."), dos_attr::directory), names{".."});
    // A dot step is a directory, so a search that does not ask for directories finds nothing.
    EXPECT_EQ(found(at("."), dos_attr::read_only | dos_attr::archive), names{});
    EXPECT_EQ(found(at("NOWHERE\\."), dos_attr::directory), names{});
    // A.B is left out for its extension, and SUB, which has none, because directories were not
    // asked for.
    EXPECT_EQ(found(at("*."), dos_attr::read_only | dos_attr::archive), (names{"AB", "README"}));
    EXPECT_EQ(found(at("README."), dos_attr::read_only | dos_attr::archive), names{"README"});
}

// A FILETIME for a local wall-clock time, whatever the host's time zone.
FILETIME local_time(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s, WORD ms) {
    // The day of the week is left 0, since SystemTimeToFileTime ignores it.
    // LocalFileTimeToFileTime applies the offset in force now even to a date in another season, so
    // the wall-clock time comes back only through a conversion with the same rule.
    SYSTEMTIME st{y, mo, 0, d, h, mi, s, ms};
    FILETIME local, utc;
    ::SystemTimeToFileTime(&st, &local);
    ::LocalFileTimeToFileTime(&local, &utc);
    return utc;
}

TEST_F(win32_fixture, stamps_round_trip_exactly_with_their_dos_words) {
    // The date word is (year - 1980) << 9 | month << 5 | day, and the time word is hour << 11 |
    // minute << 5 | seconds / 2. Halves are cut: 59.999 s gives 29, and 16:00:01.250 gives 16 <<
    // 11 with nothing in the low bits. 0x0021 is 1 << 5 | 1, the first of January 1980.
    const struct {
        FILETIME when;
        std::uint16_t date, time;
    } cases[] = {
        {local_time(2026, 12, 20, 16, 0, 1, 250), ((2026 - 1980) << 9) | (12 << 5) | 20, 16 << 11},
        {local_time(1999, 6, 15, 12, 30, 59, 999), (19 << 9) | (6 << 5) | 15,
         (12 << 11) | (30 << 5) | 29},
        {local_time(1980, 1, 1, 0, 0, 0, 0), 0x0021, 0x0000},
        // Before 1980 the words hold their first day.
        {local_time(1975, 3, 3, 3, 3, 3, 0), 0x0021, 0x0000},
    };
    make_file("SRC.DAT", "source");
    make_file("DST.DAT", "");
    for (const auto& c : cases) {
        // Stamps the source through Win32, so that get_stamp is tested against a time the services
        // did not write. The handle shares nothing and must be closed before open_read below.
        HANDLE f = ::CreateFileW(wide_at("SRC.DAT").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(::SetFileTime(f, nullptr, nullptr, &c.when));
        ::CloseHandle(f);

        dos_handle src = no_handle, dst = no_handle;
        ASSERT_EQ(sys.open_read(at("SRC.DAT"), src), dos_error::none);
        ASSERT_EQ(sys.open_write_existing(at("DST.DAT"), dst), dos_error::none);
        // The stamp carries the DOS words, which step by two seconds, and the host's seconds and
        // nanoseconds, which keep the rest.
        file_stamp s;
        ASSERT_TRUE(sys.get_stamp(src, s));
        EXPECT_EQ(s.date, c.date);
        EXPECT_EQ(s.time, c.time);
        EXPECT_TRUE(sys.set_stamp(dst, s));
        sys.close(src);
        sys.close(dst);  // the stamp survives the close

        WIN32_FILE_ATTRIBUTE_DATA a, b;
        ASSERT_TRUE(::GetFileAttributesExW(wide_at("SRC.DAT").c_str(), GetFileExInfoStandard, &a));
        ASSERT_TRUE(::GetFileAttributesExW(wide_at("DST.DAT").c_str(), GetFileExInfoStandard, &b));
        // Both halves of the FILETIME must agree, so the copy is exact to its unit of 100 ns, also
        // for the time before 1980 that the DOS words cannot hold.
        EXPECT_EQ(b.ftLastWriteTime.dwLowDateTime, a.ftLastWriteTime.dwLowDateTime);
        EXPECT_EQ(b.ftLastWriteTime.dwHighDateTime, a.ftLastWriteTime.dwHighDateTime);
        // Read again through the services, the destination must give the same words and the same
        // fine time as the source did.
        ASSERT_EQ(sys.open_read(at("DST.DAT"), dst), dos_error::none);
        file_stamp back;
        ASSERT_TRUE(sys.get_stamp(dst, back));
        sys.close(dst);
        EXPECT_EQ(back.date, c.date);
        EXPECT_EQ(back.time, c.time);
        EXPECT_EQ(back.host_sec, s.host_sec);
        EXPECT_EQ(back.host_nsec, s.host_nsec);
    }
}

TEST_F(win32_fixture, handles_read_seek_append_and_length) {
    make_file("LOG.TXT", "one\r\n");
    dos_handle h = no_handle;
    // Nothing seeks here: the handle itself must put the new bytes behind the first line.
    ASSERT_EQ(sys.open_append(at("LOG.TXT"), h), dos_error::none);
    EXPECT_EQ(sys.write(h, "two\r\n", 5), 5);
    sys.close(h);
    ASSERT_EQ(sys.open_append(at("NEW.ERR"), h), dos_error::none);  // created when needed
    sys.close(h);
    EXPECT_EQ(content("LOG.TXT"), "one\r\ntwo\r\n");
    EXPECT_EQ(content("NEW.ERR"), "");

    ASSERT_EQ(sys.open_read(at("LOG.TXT"), h), dos_error::none);
    // Two lines of 3 letters, CR and LF: 10 bytes.
    EXPECT_EQ(sys.file_length(h), 10);
    char c = 0;
    // 5 from the start, then 1 further, is offset 6: the 'w' of "two".
    EXPECT_TRUE(sys.seek(h, 5, SEEK_SET));
    EXPECT_TRUE(sys.seek(h, 1, SEEK_CUR));
    EXPECT_EQ(sys.read(h, &c, 1), 1);
    EXPECT_EQ(c, 'w');
    // The position is 7 after the read, so going back 100 would land before the start and is
    // refused.
    EXPECT_FALSE(sys.seek(h, -100, SEEK_CUR));
    sys.close(h);
    EXPECT_EQ(sys.read(h, &c, 1), -1);  // a closed handle is refused

    ASSERT_EQ(sys.create_truncate(at("LOG.TXT"), h), dos_error::none);
    EXPECT_EQ(sys.file_length(h), 0);
    sys.close(h);
    // The second path differs in case and in its separator and still names the same file.
    EXPECT_TRUE(sys.same_file(at("LOG.TXT"), dir_ + "/log.txt"));
    EXPECT_FALSE(sys.same_file(at("LOG.TXT"), at("NEW.ERR")));
    EXPECT_TRUE(sys.delete_file(at("LOG.TXT")));
    EXPECT_FALSE(sys.delete_file(at("LOG.TXT")));
}

TEST_F(win32_fixture, identity_by_handle_and_by_path) {
    dos_handle h = no_handle;
    ASSERT_EQ(sys.create_new(at("A.DAT"), h), dos_error::none);
    ASSERT_EQ(sys.write(h, "abcdef", 6), 6);
    // The bytes are flushed before the identity is taken by handle and by path, and the two must
    // agree in full.
    ASSERT_TRUE(sys.sync_handle(h));
    file_identity by_handle, by_path, other;
    ASSERT_TRUE(sys.identify(h, by_handle));
    ASSERT_TRUE(sys.identify_path(dir_ + "/a.dat", by_path));  // names ignore case
    EXPECT_TRUE(same_file_state(by_handle, by_path));
    EXPECT_EQ(by_handle.length, 6);
    // The end moves, the position stays: the next byte goes at 6.
    ASSERT_TRUE(sys.set_length(h, 2));
    ASSERT_EQ(sys.write(h, "g", 1), 1);
    EXPECT_EQ(sys.file_length(h), 7);
    file_identity cut;
    ASSERT_TRUE(sys.identify(h, cut));
    // The file number survives a change of length: by_handle was taken at 6 bytes, cut at 7.
    EXPECT_TRUE(same_file_number(cut, by_handle));
    EXPECT_EQ(cut.length, 7);
    sys.close(h);
    ASSERT_EQ(sys.create_new(at("B.DAT"), h), dos_error::none);
    sys.close(h);
    ASSERT_TRUE(sys.identify_path(at("B.DAT"), other));
    EXPECT_FALSE(same_file_number(by_handle, other));
    EXPECT_FALSE(sys.identify_path(at("MISSING.DAT"), other));
    EXPECT_FALSE(sys.sync_handle(no_handle));
    EXPECT_TRUE(sys.sync_folder(dir_));
    EXPECT_FALSE(sys.sync_folder(at("MISSING")));
    std::vector<std::string> names;
    // True with an empty list means that the folder could be searched and nothing was passed over;
    // a folder that is missing gives false instead.
    EXPECT_TRUE(sys.passed_over(at("*.*"), names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(sys.passed_over(at("MISSING\\*.*"), names));
}

TEST_F(win32_fixture, names_beyond_the_ansi_code_page_reach_the_host) {
    const std::string name = "\xe6\x97\xa5\xe6\x9c\xac\xe2\x82\xac.TXT";  // 日本€.TXT
    make_file(name, "x");
    EXPECT_EQ(found(at("*.TXT"), dos_attr::archive), std::vector<std::string>{name});
    // GetFileAttributesW answers a missing file with all bits set, so this one check shows both
    // that the file exists under its wide name and that it is no folder.
    EXPECT_EQ(::GetFileAttributesW(wide_at(name).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    dos_handle h = no_handle;
    EXPECT_EQ(sys.create_new(at("\xff.TXT"), h), dos_error::path_not_found);  // not UTF-8
}

TEST(win32_services, host_text_in_code_page_932) {
    std::string out;
    EXPECT_TRUE(host_to_cp932("A.LZH", out));
    EXPECT_EQ(out, "A.LZH");
    EXPECT_TRUE(host_to_cp932("\xe8\xa1\xa8.TXT", out));  // 表: its second byte is '\'
    EXPECT_EQ(out, "\x95\x5c.TXT");
    // When the conversion fails, the output still receives the host text unchanged, so a caller
    // has something to show.
    EXPECT_FALSE(host_to_cp932("\xc3\xa9.TXT", out));  // é has no code page 932 form
    EXPECT_EQ(out, "\xc3\xa9.TXT");
    EXPECT_FALSE(host_to_cp932("\xff", out));
    EXPECT_EQ(out, "\xff");
}

TEST(win32_services, batch_words_for_cmd) {
    // A blank or a character special to cmd brings quotes around the whole word; a percent sign
    // alone does not, but is doubled because a batch file would otherwise expand it. The caret
    // stays single, since within quotes it is an ordinary character.
    const struct {
        const char* path;
        const char* word;
    } rows[] = {
        {"C:\\ARC\\DOC\\A.LZH", "C:\\ARC\\DOC\\A.LZH"},  // plain paths stay as they are
        {"in/A.LZH", "in\\A.LZH"},                       // '/' would start a switch
        {"C:\\My Files\\A.LZH", "\"C:\\My Files\\A.LZH\""},
        {"R&D\\A.C", "\"R&D\\A.C\""},
        {"100%\\A.C", "100%%\\A.C"},
        {"a b%c", "\"a b%%c\""},
        {"(x)^y;z=w,v", "\"(x)^y;z=w,v\""},
        {"", "\"\""},
        {"\xe6\x97\xa5 \xe8\xa1\xa8.TXT", "\"\x93\xfa \x95\x5c.TXT\""},  // 日 表: code page 932
        {"\xc3\xa9.TXT", "\xc3\xa9.TXT"},  // é cannot be spelled in it: host text as it is
    };
    win32_services sys;
    for (const auto& r : rows) EXPECT_EQ(sys.batch_word(r.path), r.word) << r.path;
}

TEST(win32_services, batch_directory_lines_for_cmd) {
    win32_services sys;
    // The backslash at the end of the tested path makes the condition ask for a folder, not for a
    // file of that name. Both paths are quoted even when they are plain.
    EXPECT_EQ(sys.batch_make_dir("out/DOC"), "if not exist \"out\\DOC\\\" md \"out\\DOC\"");
    EXPECT_EQ(sys.batch_make_dir("C:\\My 100%"),
              "if not exist \"C:\\My 100%%\\\" md \"C:\\My 100%%\"");
}

TEST_F(win32_fixture, rename_new_never_replaces_and_says_why_it_cannot) {
    make_file("A.TXT", "a");
    make_file("TAKEN.TXT", "old");
    make_file("LOCKED.TXT", "l", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(sys.make_dir(at("DIR")));
    // The order of the rows matters: A.TXT has to survive each refusal, because the last row moves
    // it.
    const struct {
        const char* from;
        const char* to;
        dos_error expected;
    } rows[] = {
        {"A.TXT", "TAKEN.TXT", dos_error::file_exists},
        {"A.TXT", "taken.txt", dos_error::file_exists},  // names ignore case
        {"A.TXT", "a.txt", dos_error::file_exists},      // its own name is taken
        {"A.TXT", "MISSING\\A.TXT", dos_error::path_not_found},
        {"NOTHING.TXT", "B.TXT", dos_error::path_not_found},
        {"LOCKED.TXT", "DIR\\LOCKED.TXT", dos_error::access_denied},  // kept, as DOS keeps it
        {"A.TXT", "DIR\\A.TXT", dos_error::none},
    };
    for (const auto& r : rows) EXPECT_EQ(sys.rename_new(at(r.from), at(r.to)), r.expected) << r.to;
    EXPECT_EQ(content("TAKEN.TXT"), "old");
    EXPECT_EQ(content("LOCKED.TXT"), "l");
    EXPECT_EQ(content("DIR\\A.TXT"), "a");
    EXPECT_EQ(content("A.TXT"), "<unreadable>");
}

TEST_F(win32_fixture, a_file_held_without_delete_sharing_is_neither_renamed_nor_removed) {
    make_file("HELD.TXT", "held");
    make_file("A.TXT", "a");
    make_file("LOCKED.TXT", "l", FILE_ATTRIBUTE_READONLY);
    // Sharing for reading alone forbids others to rename or delete the file while this handle is
    // open.
    HANDLE held = ::CreateFileW(wide_at("HELD.TXT").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The answer is other, although win32_error_class gives access_denied for a sharing violation:
    // in these two calls access_denied is the answer for a read-only file, as LOCKED.TXT shows
    // below.
    EXPECT_EQ(sys.rename_new(at("HELD.TXT"), at("MOVED.TXT")), dos_error::other);
    EXPECT_EQ(sys.remove_file(at("HELD.TXT")), dos_error::other);
    ::CloseHandle(held);
    EXPECT_EQ(content("HELD.TXT"), "held");
    EXPECT_TRUE(sys.sync_file(at("A.TXT")));
    EXPECT_FALSE(sys.sync_file(at("MISSING.TXT")));
    EXPECT_EQ(sys.remove_file(at("LOCKED.TXT")), dos_error::access_denied);
    EXPECT_EQ(sys.remove_file(at("MISSING.TXT")), dos_error::path_not_found);
    EXPECT_EQ(sys.remove_file(at("A.TXT")), dos_error::none);
    EXPECT_EQ(content("A.TXT"), "<unreadable>");
    EXPECT_EQ(content("LOCKED.TXT"), "l");
}

TEST(win32_services, separators_and_options_of_the_host) {
    win32_services sys;
    EXPECT_EQ(sys.path_separator(), '\\');
    // An argument that begins with '/' is not taken for a path of the host, which leaves it free
    // to be an option such as /V.
    for (const char* arg : {"/V", "/tmp/x/*.*", "/Windows/*.*", "/"})
        EXPECT_FALSE(sys.is_host_absolute_path(arg)) << arg;
    // Without a name from the command line, the path has to come from Windows itself.
    std::string self = sys.program_path(nullptr);
    // Guards the index and the substr below, which would wrap around on a shorter string.
    ASSERT_GT(self.size(), 4u);
    EXPECT_EQ(self[1], ':') << self;  // a real drive letter
    EXPECT_EQ(self.substr(self.size() - 4), ".exe");
}

// Windows copies through the program's buffers: every kernel copy is
// refused and moves nothing. An overwrite in place truncates an existing
// file and never creates one; a written file's close is checked.
TEST_F(win32_fixture, copies_through_the_buffers_and_overwrites_in_place) {
    make_file("SRC.DAT", "source");
    make_file("DST.DAT", "old contents");
    dos_handle in = no_handle, out = no_handle;
    ASSERT_EQ(sys.open_read(at("SRC.DAT"), in), dos_error::none);
    ASSERT_EQ(sys.open_write_truncate(at("DST.DAT"), out), dos_error::none);
    kernel_copy_result r = sys.kernel_copy(in, out, kernel_copy_all);
    EXPECT_EQ(r.status, kernel_copy_status::refused);
    EXPECT_EQ(r.bytes, 0);
    char buf[16];
    // All 6 bytes are still there to read, so the refused kernel copy did not move the source's
    // position and the copy can go on through the buffer.
    EXPECT_EQ(sys.read(in, buf, sizeof buf), 6);  // nothing was taken from the source
    EXPECT_EQ(sys.write(out, buf, 6), 6);
    sys.close(in);
    // Success is reported once; the second call finds the handle closed and says so.
    EXPECT_TRUE(sys.close_written(out));
    EXPECT_FALSE(sys.close_written(out));  // no longer open
    EXPECT_EQ(content("DST.DAT"), "source");
    EXPECT_EQ(sys.open_write_truncate(at("MISSING.DAT"), out), dos_error::path_not_found);
    // The refused open left no empty file behind.
    EXPECT_EQ(::GetFileAttributesW(wide_at("MISSING.DAT").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The copy of a move keeps the hidden, system and archive attributes of its
// source; not read-only, which a copy never takes (the source stays).
TEST_F(win32_fixture, metadata_copy_keeps_the_attributes_a_rename_keeps) {
    make_file("SRC.DAT", "source");
    // Read-only is set as well, to show that it is the one attribute of the three that is not
    // carried over.
    ASSERT_NE(::SetFileAttributesW(wide_at("SRC.DAT").c_str(), FILE_ATTRIBUTE_HIDDEN |
                                                                   FILE_ATTRIBUTE_SYSTEM |
                                                                   FILE_ATTRIBUTE_READONLY),
              0);
    dos_handle in = no_handle, out = no_handle;
    ASSERT_EQ(sys.open_read(at("SRC.DAT"), in), dos_error::none);
    ASSERT_EQ(sys.create_new(at("DST.DAT"), out), dos_error::none);
    // Both files are open here: the attributes pass from handle to handle, before the destination
    // is closed.
    EXPECT_TRUE(sys.copy_metadata(in, out));
    sys.close(in);
    EXPECT_TRUE(sys.close_written(out));
    DWORD a = ::GetFileAttributesW(wide_at("DST.DAT").c_str());
    // The mask leaves the archive bit out of the comparison, so this checks the other three alone.
    EXPECT_EQ(a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY),
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ::SetFileAttributesW(wide_at("SRC.DAT").c_str(), FILE_ATTRIBUTE_NORMAL);
    ::SetFileAttributesW(wide_at("DST.DAT").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
