#include "journal.h"

#include <charconv>
#include <cstdio>

#include "text/text_field.h"

namespace {

constexpr const char* kind_names[] = {"copy", "overwrite", "rename", "move-copy", "move-over"};

const char* kind_name(transfer_kind k) {
    return kind_names[static_cast<int>(k)];
}

bool kind_of(std::string_view word, transfer_kind& k) {
    for (int i = 0; i < 5; ++i)
        if (word == kind_names[i]) {
            k = static_cast<transfer_kind>(i);
            return true;
        }
    return false;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <typename T>
bool number(std::string_view s, T& v) {
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The words of a line, split at single blanks.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> w;
    std::size_t start = 0;
    for (;;) {
        std::size_t blank = line.find(' ', start);
        w.push_back(line.substr(start, blank - start));
        if (blank == std::string_view::npos) return w;
        start = blank + 1;
    }
}

bool time_of(std::string_view s, journal_facts& f) {
    std::size_t dot = s.find('.');
    return dot != std::string_view::npos && number(s.substr(0, dot), f.sec) &&
           number(s.substr(dot + 1), f.nsec);
}

journal_record* find(std::vector<journal_record>& records, long serial) {
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->serial == serial) return &*it;
    return nullptr;
}

// One line into the records; a line that does not parse changes nothing.
// Returns the number the line carries, 0 when none.
long take_line(std::string_view line, std::vector<journal_record>& records) {
    std::vector<std::string_view> w = words_of(line);
    long serial = 0;
    if (w.size() < 2 || !number(w[1], serial) || serial <= 0) return 0;
    journal_record r;
    r.serial = serial;
    if (w[0] == "begin" && w.size() == 7) {
        if (!kind_of(w[2], r.kind) || !number(w[3], r.facts.size) || !time_of(w[4], r.facts) ||
            !journal_unescape(w[5], r.src) || !journal_unescape(w[6], r.dst))
            return 0;
        records.push_back(r);
    } else if (w[0] == "dir" && w.size() == 3) {
        r.is_dir = true;
        if (!journal_unescape(w[2], r.dst)) return 0;
        records.push_back(r);
    } else if (w.size() == 2) {
        journal_record* known = find(records, serial);
        if (known == nullptr) return w[0] == "run" ? serial : 0;
        if (w[0] == "done") known->end = transfer_end::done;
        if (w[0] == "failed") known->end = transfer_end::failed;
        if (w[0] == "kept") known->end = transfer_end::kept;
        if (w[0] == "undone") known->undone = true;
    }
    return serial;
}

// The whole file; false when it cannot be opened or read.
bool slurp(dos_services& sys, std::string_view path, std::string& text) {
    dos_handle h = no_handle;
    if (sys.open_read(path, h) != dos_error::none) return false;
    char buf[8192];
    long n;
    while ((n = sys.read(h, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    sys.close(h);
    return n == 0;
}

}  // namespace

std::string journal_escape(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size();) {
        auto c = static_cast<unsigned char>(path[i]);
        std::size_t n = c >= 0x80 ? utf8_sequence(path, i) : 1;
        if (c == '\\') {
            out += "\\\\";
        } else if (c <= 0x20 || c == 0x7F || n == 0) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
            n = 1;
        } else {
            out.append(path.substr(i, n));
        }
        i += n;
    }
    return out;
}

bool journal_unescape(std::string_view text, std::string& path) {
    path.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (static_cast<unsigned char>(c) <= 0x20) return false;
        if (c != '\\') {
            path += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            path += '\\';
            ++i;
            continue;
        }
        if (i + 3 >= text.size() || text[i + 1] != 'x') return false;
        int hi = hex_digit(text[i + 2]), lo = hex_digit(text[i + 3]);
        if (hi < 0 || lo < 0) return false;
        path += static_cast<char>(hi * 16 + lo);
        i += 3;
    }
    return !path.empty();
}

// A file that a crash cut short while its format line was written: empty,
// or the first bytes of that line. It holds no record yet.
bool cut_in_format_line(std::string_view text) {
    std::string line = std::string(journal_format_line) + "\n";
    return text.size() < line.size() && line.starts_with(text);
}

journal_status read_journal(dos_services& sys, std::string_view path,
                            std::vector<journal_record>& records, long* last_serial) {
    std::string text;
    if (!slurp(sys, path, text)) return journal_status::missing;
    if (cut_in_format_line(text)) return journal_status::ok;
    std::size_t eol = text.find('\n');
    if (eol == std::string::npos || std::string_view(text).substr(0, eol) != journal_format_line)
        return journal_status::not_journal;
    for (std::size_t start = eol + 1;;) {
        eol = text.find('\n', start);
        if (eol == std::string::npos) break;  // nothing, or a line cut short
        long serial = take_line(std::string_view(text).substr(start, eol - start), records);
        if (last_serial != nullptr && serial > *last_serial) *last_serial = serial;
        start = eol + 1;
    }
    return journal_status::ok;
}

journal_status run_journal::open(std::string_view path, bool new_run, bool wait) {
    std::vector<journal_record> records;
    std::string text;
    long last_serial = 0;
    // A file that is no journal is refused before anything is made or
    // written; the one that is read for its numbers is read once locked.
    if (slurp(sys_, path, text)) {
        journal_status s = read_journal(sys_, path, records, &last_serial);
        if (s != journal_status::ok) return s;
    }
    if (sys_.open_append(path, h_) != dos_error::none) {
        h_ = no_handle;
        return journal_status::missing;
    }
    if (sys_.lock_file(h_, wait) == file_lock::held) {
        sys_.close(h_);
        h_ = no_handle;
        return journal_status::busy;
    }
    text.clear();
    records.clear();
    last_serial = 0;
    if (slurp(sys_, path, text)) {
        journal_status s = read_journal(sys_, path, records, &last_serial);
        if (s != journal_status::ok) {
            close();
            return s;
        }
    }
    path_.assign(path);
    absolute_ = sys_.absolute_path(path);
    self_known_ = sys_.identify(h_, self_);
    next_ = last_serial + 1;
    // What comes first: the rest of a format line that a crash cut short, or
    // the end of a record line it cut short, which stays one bad line.
    std::string line = std::string(journal_format_line) + "\n";
    if (cut_in_format_line(text))
        lead_ = line.substr(text.size());
    else if (text.back() != '\n')
        lead_.assign(1, '\n');
    if (!new_run) return journal_status::ok;
    bool fresh = text.empty();
    // A new journal's name is on the disk before the first transfer too.
    std::string run_line = "run ";
    run_line += std::to_string(next_++);
    run_line += '\n';
    if (!put(run_line, true) || (fresh && !sys_.sync_file(path_))) {
        close();
        return journal_status::missing;
    }
    return journal_status::ok;
}

void run_journal::close() {
    if (h_ != no_handle) sys_.close_written(h_);
    h_ = no_handle;
}

long run_journal::reserve() {
    std::lock_guard<std::mutex> hold(lock_);
    return next_++;
}

bool run_journal::begin(long serial, transfer_kind kind, std::string_view src,
                        std::string_view dst, const journal_facts& f) {
    char nums[64];
    std::snprintf(nums, sizeof nums, " %lld %lld.%09lld ", static_cast<long long>(f.size),
                  static_cast<long long>(f.sec), static_cast<long long>(f.nsec));
    return put("begin " + std::to_string(serial) + " " + kind_name(kind) + nums +
                   journal_escape(src) + " " + journal_escape(dst) + "\n",
               true);
}

void run_journal::end(long serial, transfer_end how) {
    const char* word = how == transfer_end::done     ? "done"
                       : how == transfer_end::kept   ? "kept"
                                                     : "failed";
    put(std::string(word) + " " + std::to_string(serial) + "\n", false);
}

void run_journal::made_dir(std::string_view dir) {
    put("dir " + std::to_string(reserve()) + " " + journal_escape(dir) + "\n", false);
}

void run_journal::undone(long serial) {
    put("undone " + std::to_string(serial) + "\n", true);
}

std::string run_journal::backup_path(long serial) const {
    return backup_dir() + sys_.path_separator() + std::to_string(serial);
}

bool run_journal::put(const std::string& line, bool through) {
    std::lock_guard<std::mutex> hold(lock_);
    if (h_ == no_handle) return false;
    std::string bytes = lead_;
    bytes += line;
    if (sys_.write(h_, bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
        // Part of the line may be there: the next one starts on a line of its own.
        lead_.assign(1, '\n');
        return false;
    }
    lead_.clear();
    return !through || sys_.sync_handle(h_);
}
