#include "journal.h"

#include <charconv>
#include <cstdio>

#include "path_parts.h"
#include "text/text_field.h"

namespace {

// Same order as the enumerators of transfer_kind: kind_name indexes by their value and kind_of
// casts the index back.
constexpr const char* kind_names[] = {"copy", "overwrite", "rename", "move-copy", "move-over"};

const char* kind_name(transfer_kind k) {
    return kind_names[static_cast<int>(k)];
}

bool kind_of(std::string_view word, transfer_kind& k) {
    // The bound is the length of kind_names; a kind added without raising it would have its begin
    // lines dropped on reading.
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

// The digits must fill all of s: "12x" and a value too large for T are refused. A leading minus
// parses, so the size -1 of unknown facts reads back.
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
        // Without a further blank the count wraps to a huge value, which substr cuts to the rest
        // of the line. Two blanks in a row give an empty word.
        std::size_t blank = line.find(' ', start);
        w.push_back(line.substr(start, blank - start));
        if (blank == std::string_view::npos) return w;
        start = blank + 1;
    }
}

// Both halves are read as whole numbers, so the part after the dot counts nanoseconds:
// "7.000000005" gives sec 7 and nsec 5.
bool time_of(std::string_view s, journal_facts& f) {
    std::size_t dot = s.find('.');
    return dot != std::string_view::npos && number(s.substr(0, dot), f.sec) &&
           number(s.substr(dot + 1), f.nsec);
}

// Searches from the end, so the latest record wins if a number occurs twice. The pointer holds
// only until records grows.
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
    if ((w[0] == "begin" || w[0] == "plan") && w.size() == 7) {
        r.planned = w[0] == "plan";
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
        if (w[0] == "made") known->made = true;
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
        // A length of 0 marks a malformed sequence: that one byte goes out as hex and the scan
        // resumes at the next.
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
        // journal_escape writes no such byte raw, so the text is not its work.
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
        // All four characters of "\xHH" must be there. For "\x20" the digits give 2 * 16 + 0 = 32,
        // a blank; i moves by 3 here and by 1 in the loop.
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
    // Strictly shorter: the format line without its line end is still a cut one.
    return text.size() < line.size() && line.starts_with(text);
}

journal_status read_journal(dos_services& sys, std::string_view path,
                            std::vector<journal_record>& records, long* last_serial) {
    std::string text;
    if (!slurp(sys, path, text)) return journal_status::missing;
    // Has to precede the format check, which would refuse a cut line as not_journal.
    if (cut_in_format_line(text)) return journal_status::ok;
    std::size_t eol = text.find('\n');
    if (eol == std::string::npos || std::string_view(text).substr(0, eol) != journal_format_line)
        return journal_status::not_journal;
    for (std::size_t start = eol + 1;;) {
        eol = text.find('\n', start);
        if (eol == std::string::npos) break;  // nothing, or a line cut short
        long serial = take_line(std::string_view(text).substr(start, eol - start), records);
        // The value is only raised, so the caller sets it before the call.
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
    // The run's line goes to the disk with the first record, and so does a
    // new journal's name (its folder): both before the first transfer.
    std::string run_line = "run ";
    run_line += std::to_string(next_++);
    run_line += '\n';
    if (!put(run_line, false)) {
        close();
        return journal_status::missing;
    }
    name_due_ = text.empty();
    return journal_status::ok;
}

void run_journal::close() {
    if (h_ == no_handle) return;
    if (flusher_.joinable()) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        flush_wanted_.notify_all();
        flusher_.join();
    }
    // The ends that wait are on the disk before the run is over.
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto& [src, plans] : plans_) retire_locked(plans, true);
        plans_.clear();
        if (!waiting_.empty()) put_locked("", true);
    }
    sys_.close_written(h_);
    h_ = no_handle;
}

bool kept_as_recorded(const journal_facts& now, const journal_facts& recorded) {
    if (now.size != recorded.size) return false;
    if (now == recorded) return true;
    constexpr std::int64_t ns = 1000000000;
    const std::int64_t found = now.sec * ns + now.nsec;
    const std::int64_t wanted = recorded.sec * ns + recorded.nsec;
    for (std::int64_t step : {std::int64_t{1000}, std::int64_t{10000000}, ns, 2 * ns}) {
        if (found % step != 0) continue;
        const std::int64_t cut = wanted - ((wanted % step) + step) % step;
        if (found == cut || found == cut + step) return true;
    }
    return false;
}

// A number that is reserved but not written leaves a gap, and threads may write their lines out of
// number order.
long run_journal::reserve() {
    std::lock_guard<std::mutex> hold(lock_);
    return next_++;
}

namespace {

std::string record_line(const char* word, long serial, const char* kind, std::string_view src,
                        std::string_view dst, const journal_facts& f) {
    char nums[64];
    std::snprintf(nums, sizeof nums, " %lld %lld.%09lld ", static_cast<long long>(f.size),
                  static_cast<long long>(f.sec), static_cast<long long>(f.nsec));
    return std::string(word) + " " + std::to_string(serial) + " " + kind + nums +
           journal_escape(src) + " " + journal_escape(dst) + "\n";
}

const char* end_word(transfer_end how) {
    return how == transfer_end::done ? "done" : how == transfer_end::kept ? "kept" : "failed";
}

}  // namespace

bool run_journal::begin(long serial, transfer_kind kind, std::string_view src, std::string_view dst,
                        const journal_facts& f) {
    return put(record_line("begin", serial, kind_name(kind), src, dst, f), true);
}

long run_journal::plan(transfer_kind kind, std::string_view src, std::string_view dst,
                       std::string_view abs_src, std::string_view abs_dst, const journal_facts& f) {
    std::lock_guard<std::mutex> hold(lock_);
    const long serial = next_++;
    planned_ += record_line("plan", serial, kind_name(kind), abs_src, abs_dst, f);
    plans_[std::string(src)].push_back({serial, kind, std::string(dst), false, 0});
    return serial;
}

bool run_journal::flush_plans() {
    std::lock_guard<std::mutex> hold(lock_);
    if (planned_.empty()) return true;
    std::string lines;
    lines.swap(planned_);
    // A new journal's name goes to the disk here, on the pass's own thread,
    // before any plan can be taken.
    bool written = put_locked(lines, false);
    if (written && name_due_) {
        written = sys_.sync_folder(folder_of(path_));
        if (written)
            name_due_ = false;
        else
            broken_ = true;
    }
    if (!written) {
        // Not on the disk: no transfer may count on them.
        for (auto it = plans_.begin(); it != plans_.end();) {
            retire_locked(it->second, false);
            it = it->second.empty() ? plans_.erase(it) : std::next(it);
        }
        return false;
    }
    const unsigned long batch = ++written_batch_;
    for (auto& [src, plans] : plans_)
        for (planned_transfer& p : plans)
            if (p.batch == 0) p.batch = batch;
    flush_asked_ = true;
    if (!flusher_.joinable()) flusher_ = std::thread([this] { flush_in_background(); });
    flush_wanted_.notify_one();
    return true;
}

// The journal's own thread: flushes the written plans while the run goes on
// with the files whose plans are on the disk already.
void run_journal::flush_in_background() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        flush_wanted_.wait(hold, [this] { return flush_asked_ || stopping_; });
        if (!flush_asked_) return;
        flush_asked_ = false;
        const unsigned long batch = written_batch_;
        hold.unlock();
        const bool stored = sys_.sync_handle(h_);
        hold.lock();
        if (!stored) broken_ = true;
        for (auto it = plans_.begin(); it != plans_.end();) {
            auto& plans = it->second;
            for (planned_transfer& p : plans)
                if (stored && p.batch != 0 && p.batch <= batch) p.on_disk = true;
            // A batch that did not reach the disk is given up.
            if (!stored) retire_locked(plans, false);
            it = plans.empty() ? plans_.erase(it) : std::next(it);
        }
        synced_batch_ = batch;
        flush_done_.notify_all();
    }
}

long run_journal::take_plan(transfer_kind kind, std::string_view src, std::string_view dst) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        auto it = plans_.find(std::string(src));
        if (broken_ || it == plans_.end()) return 0;
        auto& plans = it->second;
        auto p = plans.begin();
        while (p != plans.end() && (p->kind != kind || p->dst != dst)) ++p;
        if (p == plans.end() || p->batch == 0) return 0;
        if (!p->on_disk) {
            // Written, its flush under way: the transfer waits for it.
            const unsigned long batch = p->batch;
            flush_done_.wait(hold, [&] { return synced_batch_ >= batch || broken_; });
            continue;
        }
        const long serial = p->serial;
        plans.erase(p);
        if (plans.empty()) plans_.erase(it);
        return serial;
    }
}

void run_journal::retire(std::string_view src) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = plans_.find(std::string(src));
    if (it == plans_.end()) return;
    retire_locked(it->second, true);
    plans_.erase(it);
}

// The plans in `plans` (all, or those not on the disk) end as failed.
void run_journal::retire_locked(std::vector<planned_transfer>& plans, bool all) {
    for (auto p = plans.begin(); p != plans.end();) {
        if (!all && p->on_disk) {
            ++p;
            continue;
        }
        waiting_ += "failed " + std::to_string(p->serial) + "\n";
        p = plans.erase(p);
    }
}

bool run_journal::made(long serial) {
    // Once the journal is open its end is always a line's end (a failed
    // write breaks it), so the line needs none of the lock's mending: the
    // copies of the workers do not wait for one another's lines.
    if (h_ == no_handle || broken_) return false;
    const std::string line = "made " + std::to_string(serial) + "\n";
    if (sys_.write(h_, line.data(), line.size()) == static_cast<long>(line.size())) return true;
    std::lock_guard<std::mutex> hold(lock_);
    lead_.assign(1, '\n');
    broken_ = true;
    return false;
}

void run_journal::end(long serial, transfer_end how) {
    std::lock_guard<std::mutex> hold(lock_);
    if (h_ == no_handle) return;
    waiting_ += std::string(end_word(how)) + " " + std::to_string(serial) + "\n";
}

void run_journal::made_dir(std::string_view dir) {
    // reserve releases the lock before put takes it; the mutex is not recursive, so it must not be
    // held across both.
    put("dir " + std::to_string(reserve()) + " " + journal_escape(dir) + "\n", false);
}

void run_journal::undone(long serial) {
    // Synced, unlike an ending: if lost, the record would read as not undone.
    put("undone " + std::to_string(serial) + "\n", true);
}

std::string run_journal::backup_path(long serial) const {
    return backup_dir() + sys_.path_separator() + std::to_string(serial);
}

bool run_journal::put(const std::string& line, bool through) {
    std::lock_guard<std::mutex> hold(lock_);
    return put_locked(line, through);
}

// Writes what waits, then `line`, in one write; with `through`, to the disk.
bool run_journal::put_locked(const std::string& line, bool through) {
    if (h_ == no_handle) return false;
    if (broken_ && !line.empty()) return false;
    std::string bytes = lead_;
    bytes += waiting_;
    bytes += line;
    waiting_.clear();
    if (sys_.write(h_, bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
        // Part of the line may be there: the next one starts on a line of its own.
        lead_.assign(1, '\n');
        broken_ = true;
        return false;
    }
    lead_.clear();
    if (through && !sys_.sync_handle(h_)) broken_ = true;
    if (through && !broken_ && name_due_) {
        if (sys_.sync_folder(folder_of(path_)))
            name_due_ = false;
        else
            broken_ = true;
    }
    return !broken_;
}

bool run_journal::holds_backups(std::string_view dir) {
    std::lock_guard<std::mutex> hold(folders_lock_);
    const std::string key(dir);
    if (auto it = backup_folders_.find(key); it != backup_folders_.end()) return it->second;
    if (!backups_asked_) {
        backups_there_ = sys_.identify_path(backup_dir(), backups_);
        backups_asked_ = true;
    }
    file_identity folder;
    const bool is_backups =
        backups_there_ && sys_.identify_path(key, folder) && same_file_number(folder, backups_);
    // The folders a run sorts from are few; past that many, each is asked again.
    if (backup_folders_.size() < 4096) backup_folders_.emplace(key, is_backups);
    return is_backups;
}

void run_journal::backups_folder_made() {
    std::lock_guard<std::mutex> hold(folders_lock_);
    backup_folders_.clear();
    backups_asked_ = false;
}
