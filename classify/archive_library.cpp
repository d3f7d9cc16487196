// The archives of --archives, listed through libarchive: its list loop
// (archive_read_next_header, then archive_read_data_skip) behind the face
// the LZH reader has, so that the routing cannot tell which reader ran.
#include "classify/archive_library.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "classify/archive_scan.h"
#include "classify/rar_header.h"
#include "classify/reader_records.h"
#include "classify/seven_zip_header.h"
#include "classify/zip_directory.h"
#include "platform/confined.h"
#include "platform/library_host.h"

namespace {

// The functions of the library the scan uses, looked up when --archives is
// first asked for: a run without the option does not load the library and
// the libraries it needs in turn (libxml2 and ICU on Debian), which would
// cost every run some milliseconds at start.
#define HAKOWAKE_LIBRARY_FUNCTIONS(X)                                                       \
    X(archive_entry_filetype) X(archive_entry_pathname) X(archive_entry_pathname_utf8)       \
    X(archive_entry_size) X(archive_entry_size_is_set) X(archive_filter_bytes)               \
    X(archive_filter_code) X(archive_filter_count) X(archive_format)                         \
    X(archive_read_data_block) X(archive_read_data_skip) X(archive_read_free) X(archive_read_has_encrypted_entries)     \
    X(archive_read_new) X(archive_read_next_header) X(archive_read_open1)                    \
    X(archive_read_set_callback_data) X(archive_read_set_read_callback)                      \
    X(archive_read_set_seek_callback) X(archive_read_set_skip_callback)                      \
    X(archive_read_support_filter_all) X(archive_read_support_filter_bzip2)                  \
    X(archive_read_support_filter_gzip) X(archive_read_support_filter_xz)                    \
    X(archive_read_support_filter_zstd) X(archive_read_support_format_7zip)                  \
    X(archive_read_support_format_all) X(archive_read_support_format_cab)                    \
    X(archive_read_support_format_iso9660) X(archive_read_support_format_rar)                \
    X(archive_read_support_format_rar5) X(archive_read_support_format_tar)                   \
    X(archive_read_support_format_zip_seekable) X(archive_set_error) X(archive_errno)        \
    X(archive_entry_is_data_encrypted) X(archive_entry_is_metadata_encrypted)

struct library_api {
#define HAKOWAKE_LIBRARY_MEMBER(f) decltype(&::f) f = nullptr;
    HAKOWAKE_LIBRARY_FUNCTIONS(HAKOWAKE_LIBRARY_MEMBER)
#undef HAKOWAKE_LIBRARY_MEMBER
    bool loaded = false;
};

library_api load_library() {
    library_api l;
#define HAKOWAKE_LIBRARY_LOAD(f)                                             \
    l.f = reinterpret_cast<decltype(&::f)>(archive_library_function(#f)); \
    if (l.f == nullptr) return l;
    HAKOWAKE_LIBRARY_FUNCTIONS(HAKOWAKE_LIBRARY_LOAD)
#undef HAKOWAKE_LIBRARY_LOAD
    l.loaded = true;
    return l;
}

/// The library's functions, looked up once for the process.
const library_api& api() {
    static const library_api l = load_library();
    return l;
}


// Limits against hostile archives, besides the child's ceilings of memory
// and processor time: a listing holds at most this many members, and the
// library holds the directory of a ZIP, 7z, cab or ISO whole, so the bytes
// it may read before it gives the first member are bounded too.
constexpr unsigned long member_limit = record_member_most;
constexpr std::int64_t directory_budget = std::int64_t{64} << 20;

// Bytes the library is handed at a time. After each seek (a ZIP's local
// headers) the library reads anew, so a small window keeps that cheap; a
// read that falls inside the window needs no call to the host.
constexpr std::size_t window_size = 16384;

/// One file of the archive: a whole archive, or a part of a split set read
/// as one stream.
struct file_part {
    dos_handle h = no_handle;
    std::int64_t start = 0;  ///< where the part begins in the stream
    std::int64_t length = 0;
};

/// The archive file as the library reads it: through the services, with a
/// window of the bytes around the position, and the budgets counted.
struct library_file {
    dos_services& sys;
    std::vector<file_part> parts;
    std::int64_t length = 0;  ///< of all parts
    std::int64_t pos = 0;      ///< where the library reads next
    std::size_t host_part = 0;  ///< the part whose handle was read last
    std::int64_t host_pos = -1;  ///< where that handle stands, in the stream
    std::int64_t window_at = 0;
    std::size_t window_len = 0;
    std::int64_t bytes_read = 0;
    bool listing = false;  ///< the first member was given
    bool read_failed = false;
    bool over_limit = false;
    unsigned char window[window_size];

    explicit library_file(dos_services& s) : sys(s) {}
};

/// Up to `n` bytes at `at`, from the one part that holds it: the count, 0 at
/// the end of the stream, -1 when a seek or read fails.
long read_span(library_file& f, std::int64_t at, void* out, std::size_t n) {
    if (at >= f.length) return 0;
    std::size_t k = 0;
    while (k + 1 < f.parts.size() && at >= f.parts[k + 1].start) ++k;
    const file_part& p = f.parts[k];
    std::int64_t room = p.start + p.length - at;
    if (static_cast<std::int64_t>(n) > room) n = static_cast<std::size_t>(room);
    if ((k != f.host_part || f.host_pos != at) && !f.sys.seek(p.h, at - p.start, SEEK_SET))
        return -1;
    long r = f.sys.read(p.h, out, n);
    if (r < 0) {
        f.host_pos = -1;
        return -1;
    }
    f.host_part = k;
    f.host_pos = at + r;
    return r;
}

la_ssize_t read_callback(struct archive* a, void* data, const void** out) {
    auto& f = *static_cast<library_file*>(data);
    if (f.pos < f.window_at || f.pos >= f.window_at + static_cast<std::int64_t>(f.window_len)) {
        if (f.pos >= f.length) return 0;
        long n = read_span(f, f.pos, f.window, sizeof f.window);
        if (n < 0) {
            f.read_failed = true;
            api().archive_set_error(a, EIO, "read failed");
            return -1;
        }
        f.window_at = f.pos;
        f.window_len = static_cast<std::size_t>(n);
        f.bytes_read += n;
        if (n == 0) return 0;
    }
    if (!f.listing && f.bytes_read > directory_budget) {
        f.over_limit = true;
        api().archive_set_error(a, ERANGE, "over the limits");
        return -1;
    }
    std::int64_t offset = f.pos - f.window_at;
    *out = f.window + offset;
    auto n = static_cast<la_ssize_t>(static_cast<std::int64_t>(f.window_len) - offset);
    f.pos += n;
    return n;
}

la_int64_t seek_callback(struct archive*, void* data, la_int64_t offset, int whence) {
    auto& f = *static_cast<library_file*>(data);
    std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.pos : f.length;
    std::int64_t to = base + offset;
    if (to < 0) return ARCHIVE_FATAL;
    f.pos = to;
    return to;
}

la_int64_t skip_callback(struct archive*, void* data, la_int64_t request) {
    auto& f = *static_cast<library_file*>(data);
    std::int64_t room = f.length > f.pos ? f.length - f.pos : 0;
    std::int64_t n = request < room ? request : room;
    if (n < 0) n = 0;
    f.pos += n;
    return n;
}

struct archive_closer {
    void operator()(struct archive* a) const { api().archive_read_free(a); }
};
using archive_ptr = std::unique_ptr<struct archive, archive_closer>;

/// The library's readers for the format: only the one the name gives.
void support(struct archive* a, archive_type f) {
    switch (f) {
        case archive_type::zip:
            api().archive_read_support_format_zip_seekable(a);
            break;
        case archive_type::seven_zip:
            api().archive_read_support_format_7zip(a);
            break;
        case archive_type::rar:
            api().archive_read_support_format_rar(a);
            api().archive_read_support_format_rar5(a);
            break;
        case archive_type::cab:
            api().archive_read_support_format_cab(a);
            break;
        case archive_type::iso:
            api().archive_read_support_format_iso9660(a);
            break;
        case archive_type::lha:
        case archive_type::tar:
        case archive_type::tar_gzip:
        case archive_type::tar_bzip2:
        case archive_type::tar_xz:
        case archive_type::tar_zstd:
            api().archive_read_support_format_tar(a);
            break;
    }
    switch (f) {
        case archive_type::tar_gzip:
            api().archive_read_support_filter_gzip(a);
            break;
        case archive_type::tar_bzip2:
            api().archive_read_support_filter_bzip2(a);
            break;
        case archive_type::tar_xz:
            api().archive_read_support_filter_xz(a);
            break;
        case archive_type::tar_zstd:
            api().archive_read_support_filter_zstd(a);
            break;
        default:
            break;
    }
}

/// The compression the name gives: none but for a compressed tar.
int expected_filter(archive_type f) {
    switch (f) {
        case archive_type::tar_gzip:
            return ARCHIVE_FILTER_GZIP;
        case archive_type::tar_bzip2:
            return ARCHIVE_FILTER_BZIP2;
        case archive_type::tar_xz:
            return ARCHIVE_FILTER_XZ;
        case archive_type::tar_zstd:
            return ARCHIVE_FILTER_ZSTD;
        default:
            return ARCHIVE_FILTER_NONE;
    }
}

/// Opens the file for the library with the readers `setup` enables. The
/// file is read from its start again.
bool open_archive(library_file& f, archive_ptr& a, void (*setup)(struct archive*, archive_type),
                  archive_type format) {
    a.reset(api().archive_read_new());
    if (!a) return false;
    f.pos = 0;
    f.window_len = 0;
    f.bytes_read = 0;
    f.listing = false;
    setup(a.get(), format);
    api().archive_read_set_callback_data(a.get(), &f);
    api().archive_read_set_read_callback(a.get(), read_callback);
    api().archive_read_set_seek_callback(a.get(), seek_callback);
    api().archive_read_set_skip_callback(a.get(), skip_callback);
    return api().archive_read_open1(a.get()) == ARCHIVE_OK;
}

/// The family of formats the name gives, as archive_format() tells it.
int expected_family(archive_type f) {
    switch (f) {
        case archive_type::zip:
            return ARCHIVE_FORMAT_ZIP;
        case archive_type::seven_zip:
            return ARCHIVE_FORMAT_7ZIP;
        case archive_type::rar:
            return ARCHIVE_FORMAT_RAR;
        case archive_type::cab:
            return ARCHIVE_FORMAT_CAB;
        case archive_type::iso:
            return ARCHIVE_FORMAT_ISO9660;
        default:
            return ARCHIVE_FORMAT_TAR;
    }
}

int family_of(struct archive* a) {
    int family = api().archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    return family == ARCHIVE_FORMAT_RAR_V5 ? ARCHIVE_FORMAT_RAR : family;
}

void support_all(struct archive* a, archive_type) {
    api().archive_read_support_format_all(a);
    api().archive_read_support_filter_all(a);
}

/// A name that the library reads as another format or compression than the
/// name gives: the name lies about the file. Tried only once the named
/// reader has refused the file.
bool another_format_reads(library_file& f, archive_type named) {
    archive_ptr a;
    if (!open_archive(f, a, support_all, named)) return false;
    struct archive_entry* e = nullptr;
    int r = api().archive_read_next_header(a.get(), &e);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return false;
    int family = family_of(a.get());
    // An empty file is no archive of any format; the same format with the
    // compression the name gives was refused as it is: it is damaged.
    if (family == ARCHIVE_FORMAT_EMPTY) return false;
    return family != expected_family(named) ||
           api().archive_filter_code(a.get(), 0) != expected_filter(named);
}

/// A member's name: as stored, or as UTF-8 when the library knows it to be
/// Unicode (see library_host_scope); the UTF-8 form where a host without
/// C.UTF-8 has no other.
/// A leading "./" (a tar made of the folder ".") says nothing of the name
/// and is passed over, or every name would be judged by its first '.'.
const char* stored_name(struct archive_entry* e) {
    const char* name = api().archive_entry_pathname(e);
    if (name == nullptr) name = api().archive_entry_pathname_utf8(e);
    while (name != nullptr && name[0] == '.' && name[1] == '/' && name[2] != '\0') name += 2;
    return name;
}

/// Whether the library failed because memory was refused (the child's
/// ceiling), not because the archive is damaged. The library reports most
/// refused allocations as damage of its own words, but the C library's
/// allocator leaves ENOMEM in errno, which the listing clears before it
/// starts.
bool memory_refused(struct archive* a) {
    return errno == ENOMEM || (a != nullptr && api().archive_errno(a) == ENOMEM);
}

/// The members as the library lists them.
class library_members : public member_source {
  public:
    library_members(library_file& f, archive_ptr& a, archive_type format)
        : f_(f), a_(a), format_(format) {}

    int next(archive_member& m) override {
        // The data of the member just given is passed over: by seeking, or
        // in a compressed tar by decompressing it, which the child's
        // ceilings bound however much it unpacks to.
        if (count_ > 0 && api().archive_read_data_skip(a_.get()) == ARCHIVE_FATAL)
            return failure();
        e_ = nullptr;
        int r = api().archive_read_next_header(a_.get(), &e_);
        // A read that failed is a failure, whatever the library made of it.
        if (f_.read_failed || f_.over_limit) return failure();
        if (r == ARCHIVE_EOF) return checked_format() ? end_of_archive : failure();
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return failure();
        if (count_ == 0 && !checked_format()) return failure();
        f_.listing = true;
        if (++count_ > member_limit) {
            f_.over_limit = true;
            return failure();
        }
        const char* name = stored_name(e_);
        // A member the library can give no name for cannot be routed.
        if (name == nullptr) return failure();
        unsigned type = api().archive_entry_filetype(e_);
        m.name = name;
        m.directory = type != AE_IFREG && type != 0;
        m.original = api().archive_entry_size_is_set(e_) && api().archive_entry_size(e_) > 0
                         ? static_cast<std::uint64_t>(api().archive_entry_size(e_))
                         : 0;
        m.level = -1;
        return member_read;
    }

  private:
    // The compression the library found is the one the name gives.
    bool checked_format() {
        if (api().archive_filter_code(a_.get(), 0) == expected_filter(format_) &&
            api().archive_filter_count(a_.get()) == (expected_filter(format_) == ARCHIVE_FILTER_NONE ? 1 : 2))
            return true;
        wrong_format_ = true;
        return false;
    }

    int failure() {
        if (f_.read_failed) return outcome_code::archive_unreadable;
        if (f_.over_limit) return outcome_code::archive_over_limit;
        if (memory_refused(a_.get())) return outcome_code::archive_too_large;
        if (wrong_format_) return outcome_code::archive_wrong_format;
        // Names were read, and the data they need to go on (a solid
        // archive's) is encrypted.
        if (e_ != nullptr && count_ > 0 && api().archive_entry_is_data_encrypted(e_) &&
            !api().archive_entry_is_metadata_encrypted(e_))
            return outcome_code::archive_data_encrypted;
        if (api().archive_read_has_encrypted_entries(a_.get()) > 0)
            return count_ > 0 ? outcome_code::archive_data_encrypted
                              : outcome_code::archive_encrypted;
        return outcome_code::archive_damaged;
    }

    library_file& f_;
    archive_ptr& a_;
    archive_type format_;
    struct archive_entry* e_ = nullptr;
    unsigned long count_ = 0;
    bool wrong_format_ = false;
};

/// Reads `n` bytes at `at` for a look of the scan's own; the library's next
/// read seeks again.
bool read_at_once(library_file& f, std::int64_t at, unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        long r = read_span(f, at + static_cast<std::int64_t>(got), out + got, n - got);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

/// 0, or the outcome of a 7z header that says it unpacks to more than the
/// budget (the library would unpack it whole, into memory, before it gives
/// the first member), or whose encoded-header record cannot be read (what
/// the library would ask for then is not known).
int seven_zip_header_check(library_file& f) {
    unsigned char start[seven_zip_start_size];
    std::uint64_t offset = 0, size = 0;
    if (f.length < static_cast<std::int64_t>(sizeof start) ||
        !read_at_once(f, 0, start, sizeof start) || !seven_zip_header_place(start, offset, size))
        return 0;
    auto room = static_cast<std::uint64_t>(f.length) - sizeof start;
    if (offset >= room) return 0;  // the library finds no header there
    // A header said to run past the end of the file is read as far as the
    // file goes: the library reads it so, and would still unpack what its
    // encoded-header record declares.
    std::uint64_t present = size < room - offset ? size : room - offset;
    unsigned char header[seven_zip_probe_size];
    std::size_t n = present < sizeof header ? static_cast<std::size_t>(present) : sizeof header;
    if (!read_at_once(f, static_cast<std::int64_t>(sizeof start + offset), header, n))
        return outcome_code::archive_unreadable;
    std::uint64_t unpacked = seven_zip_unpacked_size(header, n, present);
    if (unpacked == UINT64_MAX) return outcome_code::archive_damaged;
    if (unpacked > static_cast<std::uint64_t>(directory_budget))
        return outcome_code::archive_over_limit;
    return 0;
}

/// A ZIP of no members: its end record alone. The library finds the end
/// record only after the first byte, so it takes this one for no ZIP.
bool empty_zip(library_file& f) {
    constexpr std::size_t end_record = 22;
    unsigned char b[end_record];
    if (f.length < static_cast<std::int64_t>(end_record) || !read_at_once(f, 0, b, sizeof b))
        return false;
    auto le16 = [&](std::size_t at) { return b[at] | b[at + 1] << 8; };
    std::int64_t comment = le16(20);
    return std::memcmp(b, "PK\x05\x06", 4) == 0 && le16(8) == 0 && le16(10) == 0 &&
           b[12] == 0 && b[13] == 0 && b[14] == 0 && b[15] == 0 &&
           f.length == static_cast<std::int64_t>(end_record) + comment;
}

/// The archive's bytes for the scan's own look at a ZIP's directory: read
/// through the services, a window at a time, so that the many small records
/// of a directory and of the local headers cost few reads.
class windowed_bytes : public archive_bytes {
  public:
    explicit windowed_bytes(library_file& f) : f_(f) {}
    std::int64_t length() const override { return f_.length; }
    bool failed() const override { return failed_; }
    bool read_at(std::int64_t at, unsigned char* out, std::size_t n) override {
        if (at < 0 || n > static_cast<std::uint64_t>(f_.length) ||
            at > f_.length - static_cast<std::int64_t>(n))
            return false;
        if (n > sizeof window_) {
            if (read_at_once(f_, at, out, n)) return true;
            failed_ = true;
            return false;
        }
        if (at < window_at_ || at + static_cast<std::int64_t>(n) > window_at_ + window_len_) {
            std::int64_t len = f_.length - at < static_cast<std::int64_t>(sizeof window_)
                                   ? f_.length - at
                                   : static_cast<std::int64_t>(sizeof window_);
            if (!read_at_once(f_, at, window_, static_cast<std::size_t>(len))) {
                failed_ = true;
                window_len_ = 0;
                return false;
            }
            window_at_ = at;
            window_len_ = len;
        }
        std::memcpy(out, window_ + (at - window_at_), n);
        return true;
    }

  private:
    library_file& f_;
    unsigned char window_[65536];
    std::int64_t window_at_ = 0;
    std::int64_t window_len_ = 0;
    bool failed_ = false;
};

struct zip_sending {
    confined_output& out;
    std::string record;
    bool sent = true;
};

/// A ZIP routed by its central directory: end_of_archive once every member
/// is sent, or the outcome; -1 when the library is to read it instead (no
/// end record, or a directory that does not hold together, of which the
/// library may make more, or say it is damaged).
int list_zip_directory(library_file& f, confined_output& out) {
    auto bytes = std::make_unique<windowed_bytes>(f);
    zip_sending sending{out, {}, true};
    zip_walk w = walk_zip_directory(
        *bytes, member_limit,
        [](void* context, const zip_member& m) {
            auto& z = *static_cast<zip_sending*>(context);
            if (!z.sent) return;
            const char* name = m.name.c_str();
            while (name[0] == '.' && name[1] == '/' && name[2] != '\0') name += 2;
            z.sent = send_member(z.out, z.record, name, m.directory, m.original);
        },
        &sending);
    switch (w) {
        case zip_walk::listed:
            return sending.sent ? end_of_archive : outcome_code::archive_unreadable;
        case zip_walk::names_disagree:
            return outcome_code::archive_names_disagree;
        case zip_walk::too_many:
            return outcome_code::archive_over_limit;
        case zip_walk::unreadable:
            return outcome_code::archive_unreadable;
        case zip_walk::not_zip:
        case zip_walk::damaged:
            break;
    }
    return -1;
}

/// The listing of the file open on `h`: its result, end_of_archive or an
/// outcome, after every member it sent.
int list_archive(run_state& rs, const std::vector<dos_handle>& handles, archive_type format,
                 confined_output& out) {
    auto f = std::make_unique<library_file>(rs.sys);
    for (dos_handle h : handles) {
        std::int64_t n = rs.sys.file_length(h);
        if (n < 0) return outcome_code::archive_unreadable;
        f->parts.push_back({h, f->length, n});
        f->length += n;
    }
    if (format == archive_type::seven_zip) {
        if (int r = seven_zip_header_check(*f); r != 0) return r;
    }
    if (format == archive_type::zip) {
        if (int r = list_zip_directory(*f, out); r != -1) return r;
    }
    // The library takes a RAR 5 archive of encrypted headers for a damaged
    // one, and reads a solid one's encrypted data as if it were not.
    rar5_sealing sealing = rar5_sealing::none;
    if (format == archive_type::rar) {
        auto bytes = std::make_unique<windowed_bytes>(*f);
        sealing = rar5_sealing_of(*bytes, member_limit);
        if (bytes->failed()) return outcome_code::archive_unreadable;
        if (sealing == rar5_sealing::headers) return outcome_code::archive_encrypted;
    }
    std::string record;
    auto send = [&](const archive_member& m) {
        if (std::strlen(m.name) > record_name_most) return outcome_code::archive_over_limit;
        return send_member(out, record, m.name, m.directory, m.original)
                   ? member_read
                   : outcome_code::archive_unreadable;
    };
    archive_ptr a;
    int r = outcome_code::archive_damaged;
    errno = 0;
    if (open_archive(*f, a, support, format)) {
        library_members members(*f, a, format);
        archive_member m;
        for (;;) {
            r = members.next(m);
            if (r != member_read) break;
            if ((r = send(m)) != member_read) break;
        }
    } else if (f->read_failed) {
        r = outcome_code::archive_unreadable;
    } else if (f->over_limit) {
        r = outcome_code::archive_over_limit;
    } else if (memory_refused(a.get())) {
        r = outcome_code::archive_too_large;
    }
    a.reset();
    if (r == outcome_code::archive_damaged && format == archive_type::zip && empty_zip(*f))
        return end_of_archive;
    if (r == outcome_code::archive_damaged && !f->read_failed && another_format_reads(*f, format))
        r = outcome_code::archive_wrong_format;
    // The second look went past the memory ceiling: whatever the file is,
    // it is too large to read.
    if (r == outcome_code::archive_damaged && errno == ENOMEM) r = outcome_code::archive_too_large;
    if (r == outcome_code::archive_damaged && sealing == rar5_sealing::data)
        r = outcome_code::archive_data_encrypted;
    return r;
}

struct child_job {
    run_state& rs;
    std::string path;
    archive_type format;
};

/// The child's work: opens its one file, readies the library, confines
/// itself, and lists.
void read_in_child(void* context, confined_output& out) {
    auto& job = *static_cast<child_job*>(context);
    std::vector<dos_handle> handles;
    dos_handle h = no_handle;
    dos_error e = open_regular_source(job.path, h);
    if (e != dos_error::none) {
        send_number(out, record_opened,
                    e == dos_error::other ? source_not_regular : source_not_opened);
        return;
    }
    handles.push_back(h);
    // A 7z split into parts is one stream cut in pieces: its first part is
    // read with the others after it, as long as they follow one another.
    for (unsigned k = 2; k <= split_parts_most; ++k) {
        std::string next = seven_zip_part(job.path, k);
        if (next.empty() || open_regular_source(next, h) != dos_error::none) break;
        handles.push_back(h);
    }
    library_host_scope host;
    out.lock_down();
    if (!send_number(out, record_opened, source_opened)) return;
    int r = list_archive(job.rs, handles, job.format, out);
    send_number(out, record_end, r);
}

/// The run's side of the pipe of one child.
class child_records : public record_source {
  public:
    explicit child_records(confined_child& c) : c_(c) {}
    bool read(void* bytes, std::size_t n) override { return c_.read(bytes, n); }

  private:
    confined_child& c_;
};

confined_limits limits_of(const run_settings& s) {
    confined_limits l;
    l.memory_mb = s.ext.archive_memory_mb != 0 ? s.ext.archive_memory_mb : default_archive_memory_mb;
    l.seconds = s.ext.archive_seconds != 0 ? s.ext.archive_seconds : default_archive_seconds;
    return l;
}

}  // namespace

bool archive_library_present() {
    return api().loaded;
}

struct library_scan::reader {
    explicit reader(run_state& rs, std::string_view path, archive_type f)
        : job{rs, std::string(path), f}, records(child) {}
    child_job job;
    confined_child child;
    child_records records;
    bool not_regular = false;
};

library_scan::library_scan(run_state& rs) : rs_(rs) {}
library_scan::~library_scan() = default;

bool library_scan::open(std::string_view path, archive_type format) {
    // The library is loaded in the run, once: the confined child can open
    // no library of its own.
    if (!api().loaded) return true;
    reader_ = std::make_unique<reader>(rs_, path, format);
    if (!reader_->child.start(limits_of(rs_.settings), read_in_child, &reader_->job)) {
        reader_.reset();
        return true;  // no child: the scan says the file cannot be read
    }
    unsigned char head[record_head + 4];
    if (!reader_->child.read(head, sizeof head) || head[0] != record_opened ||
        record_le32(head + 1) != 4)
        return true;  // the scan finds the child gone
    std::uint32_t said = record_le32(head + record_head);
    if (said == static_cast<std::uint32_t>(source_not_regular)) {
        reader_->not_regular = true;
        return true;
    }
    return said == static_cast<std::uint32_t>(source_opened);
}

int library_scan::scan() {
    if (!reader_ || reader_->not_regular) return outcome_code::archive_unreadable;
    record_members members(reader_->records);
    int r = route_members(rs_, members);
    if (members.broken_off()) {
        reader_->child.finish();
        return outcome_code::archive_too_large;
    }
    // Under /P the first strong member ends the scan: the child is not
    // needed for the rest.
    reader_->child.stop();
    reader_->child.finish();
    return r;
}

int route_library_records(run_state& rs, record_source& in) {
    record_members members(in);
    return route_members(rs, members);
}

void list_library_archive(run_state& rs, dos_handle h, archive_type f, confined_output& out) {
    library_host_scope host;
    send_number(out, record_end, list_archive(rs, {h}, f, out));
}
