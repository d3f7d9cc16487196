/*
 * Answers file operations from a record in memory while active_ is set, and hands them to real_
 * while it is not. key_of turns a path into a key, and look tells whether the record has a made
 * file, a made folder or a vanished name under it; failing these, the host is asked. A handle from
 * open_on carries a position and a key, and the key leads to the length, identity and stamp in
 * files_. Creates, renames and removals shift keys among files_, folders_, gone_ and asides_, so
 * earlier calls decide what later ones find.
 */
#include "dry_run_services.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Where the last step of a path begins: after its last separator or drive.
std::size_t leaf_of(std::string_view p) {
    // The colon counts as a cut too, so "C:FOO" gives 2. A path that ends in a separator gives its
    // own length, which makes the leaf empty.
    std::size_t cut = p.find_last_of("/\\:");
    return cut == std::string_view::npos ? 0 : cut + 1;
}

// The made files' numbers: far above what a host gives its files, so that
// no made file is taken for one that exists.
constexpr std::uint64_t made_numbers = 0xD700000000000000ull;

}  // namespace

// One spelling of a path for every way the run writes it: both separators,
// no empty or "." steps; letter case folded where the host folds it.
std::string dry_run_services::key_of(std::string_view path) const {
    // "./a//b\\" becomes "a/b", or "A/B" on a host whose separator is a backslash. Both "" and "."
    // give the empty key, which stands for the current folder. A ".." step is kept as it is, not
    // resolved.
    std::string out;
    if (!path.empty() && is_separator(path[0])) out.push_back('/');
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && is_separator(path[i])) ++i;
        std::size_t end = i;
        while (end < path.size() && !is_separator(path[end])) ++end;
        std::string_view step = path.substr(i, end - i);
        if (!step.empty() && step != ".") {
            // The test of the last character keeps a leading root from being doubled: "/a" stays
            // "/a", not "//a".
            if (!out.empty() && out.back() != '/') out += '/';
            out += step;
        }
        i = end;
    }
    // The backslash is taken as the sign of a host that ignores case. Just the ASCII letters are
    // folded; other bytes must match exactly.
    if (real_.path_separator() == '\\')
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string dry_run_services::parent_of(const std::string& key) {
    // "A/B" gives "A", "/A" gives "/", and "A" gives the empty key. The parent of "/" is "/"
    // again, so a loop that climbs must stop there by itself.
    std::size_t cut = key.rfind('/');
    if (cut == std::string::npos) return {};
    return cut == 0 ? "/" : key.substr(0, cut);
}

// The record is asked before the disk, and a made file before a vanished name: once something new
// stands under a name, that is what later calls must see. The answer "real" just means that the
// record is silent; the host may still have nothing there.
dry_run_services::seen dry_run_services::look(const std::string& key) const {
    if (files_.count(key) != 0) return seen::made;
    if (folders_.count(key) != 0) return seen::folder;
    if (gone_.count(key) != 0) return seen::gone;
    return seen::real;
}

// Takes the path as well as its key because the host is asked with the caller's own spelling,
// while the record is searched by key.
entry_kind dry_run_services::kind_now(std::string_view path, const std::string& key) {
    switch (look(key)) {
        case seen::made:
            return entry_kind::file;
        case seen::folder:
            return entry_kind::folder;
        case seen::gone:
            return entry_kind::none;
        default:
            return real_.kind_of(path);
    }
}

// A folder that holds new entries: the current one, one this run made, or
// one on the disk. A folder below one that was made is made too, or absent.
bool dry_run_services::folder_there(const std::string& key) {
    // The empty key has no name the host could be asked about, so the current folder is taken to
    // be there.
    if (key.empty()) return true;
    return kind_now(key, key) == entry_kind::folder;
}

// The volume a new entry at `key` would be on: that of the nearest folder
// above it that is on the disk; 0 when none can be asked.
std::uint64_t dry_run_services::volume_near(const std::string& key) {
    // Starts at the parent, since the entry itself need not exist yet. With "A/B" made by this
    // run, a file "A/B/C" is placed by asking the host about "A".
    std::string k = parent_of(key);
    for (;;) {
        // A made or vanished folder is stepped over, as the host cannot give a volume for it under
        // that name. A folder the host fails to identify is stepped over in the same way.
        if (look(k) == seen::real) {
            file_identity id;
            if (real_.identify_path(k.empty() ? "." : k, id)) return id.volume;
        }
        if (k.empty() || k == "/") return 0;
        k = parent_of(k);
    }
}

// Null for a handle of the host, for a sink, and for a handle whose entry has since been moved or
// removed. Handles refer to files by key, so callers must look the entry up afresh and test the
// result.
dry_run_services::made_file* dry_run_services::made(dos_handle h) {
    auto it = handles_.find(h);
    if (it == handles_.end() || it->second.key.empty()) return nullptr;
    auto f = files_.find(it->second.key);
    return f == files_.end() ? nullptr : &f->second;
}

dos_handle dry_run_services::open_on(const std::string& key, std::string path) {
    // Numbers are handed out upward and not reused, so a closed handle cannot come to mean a later
    // file.
    dos_handle h = next_handle_++;
    handles_[h] = open_file{key, std::move(path), 0};
    return h;
}

dry_run_services::made_file& dry_run_services::make_file(const std::string& key) {
    made_file m;
    // The volume matters later: rename_new compares it with that of the target to decide whether a
    // rename is possible.
    m.id.volume = volume_near(key);
    // The counter is raised before use, so the first file gets 0xD700000000000001. Each made file
    // thereby has its own number for same_file to compare.
    m.id.number = made_numbers | ++next_number_;
    // The name may have been emptied earlier in the run; it is occupied again from here on.
    gone_.erase(key);
    return files_[key] = m;
}

// An existing file as a made one, with what the disk says of it, so that a
// write to it, or its new name, is answered from here.
dry_run_services::made_file* dry_run_services::take_existing(std::string_view path,
                                                             const std::string& key) {
    auto it = files_.find(key);
    if (it != files_.end()) return &it->second;
    made_file m;
    dos_handle h = no_handle;
    // The file is opened for reading alone, long enough to take its identity and stamp. Keeping
    // the disk's own file number lets same_file still match it after a rename. A missing stamp is
    // tolerated, but a missing identity makes the whole call fail.
    if (real_.open_read(path, h) != dos_error::none) return nullptr;
    bool known = real_.identify(h, m.id);
    m.stamped = real_.get_stamp(h, m.stamp);
    real_.close(h);
    if (!known) return nullptr;
    return &(files_[key] = m);
}

bool dry_run_services::find_first(std::string_view spec, std::uint8_t attr, dos_find& f,
                                  std::string& name) {
    if (!active_) return real_.find_first(spec, attr, f, name);
    std::string_view leaf = spec.substr(leaf_of(spec));
    // An exact name can be settled from the record. A pattern goes to the host, and its list is
    // then cleared of vanished names.
    if (leaf.find_first_of("*?") == std::string_view::npos) {
        // What the dry run gives from its own record has no file numbers.
        f.numbers.clear();
        switch (look(key_of(spec))) {
            case seen::made:
                f.names.assign(1, std::string(leaf));
                f.next = 0;
                return find_next(f, name);
            case seen::folder:
                f.names.clear();
                f.next = 0;
                // A folder is reported just when the caller asked for directories. Otherwise the
                // list stays empty and find_next returns false.
                if ((attr & dos_attr::directory) != 0) f.names.emplace_back(leaf);
                return find_next(f, name);
            case seen::gone:
                f.names.clear();
                f.next = 0;
                return false;
            default:
                break;
        }
    }
    bool found = real_.find_first(spec, attr, f, name);
    if (!found || gone_.empty()) return found;
    // What a move took away is no longer there to be found.
    const std::string dir(spec.substr(0, leaf_of(spec)));
    // The folder part keeps its separator, so joining it to a name gives the full path whose key
    // is looked up. If the host lists A and B and A was moved away, B alone is left.
    std::erase_if(f.names, [&](const std::string& n) { return gone_.count(key_of(dir + n)) != 0; });
    f.numbers.clear();
    // The host's search has already handed out its first name, which may be one just dropped.
    // Starting again at 0 gives the first name that remains.
    f.next = 0;
    return find_next(f, name);
}

bool dry_run_services::find_next(dos_find& f, std::string& name) {
    if (!active_) return real_.find_next(f, name);
    if (f.next >= f.names.size()) return false;
    name = f.names[f.next++];
    return true;
}

dos_error dry_run_services::create_new(std::string_view path, dos_handle& h) {
    if (!active_) return real_.create_new(path, h);
    // Set before any check, so that each refusal leaves the caller without a handle.
    h = no_handle;
    const std::string key = key_of(path);
    // An occupied name is reported before a missing folder, and anything there other than an
    // ordinary file counts as access denied.
    switch (kind_now(path, key)) {
        case entry_kind::file:
            return dos_error::file_exists;
        case entry_kind::none:
            break;
        default:
            return dos_error::access_denied;
    }
    if (!folder_there(parent_of(key))) return dos_error::path_not_found;
    make_file(key);
    h = open_on(key);
    return dos_error::none;
}

dos_error dry_run_services::create_truncate(std::string_view path, dos_handle& h) {
    return active_ ? open_append(path, h) : real_.create_truncate(path, h);
}

// The error log: checked as the host would open it, then a sink.
dos_error dry_run_services::open_append(std::string_view path, dos_handle& h) {
    if (!active_) return real_.open_append(path, h);
    h = no_handle;
    const std::string key = key_of(path);
    entry_kind k = kind_now(path, key);
    if (k == entry_kind::none && !folder_there(parent_of(key))) return dos_error::path_not_found;
    if (k != entry_kind::none && k != entry_kind::file) return dos_error::access_denied;
    // The empty key is what makes this handle a sink: made() finds no entry for it, so writes just
    // move its position. No file is recorded, so a log that is not on the disk remains absent to
    // later calls.
    h = open_on({}, std::string(path));
    return dos_error::none;
}

dos_error dry_run_services::open_read(std::string_view path, dos_handle& h) {
    if (!active_) return real_.open_read(path, h);
    const std::string key = key_of(path);
    switch (look(key)) {
        case seen::made:
            h = open_on(key);
            return dos_error::none;
        case seen::folder:
            h = no_handle;
            return dos_error::access_denied;
        case seen::gone:
            h = no_handle;
            return dos_error::path_not_found;
        default:
            // The handle comes from the host and is not in handles_, so later reads and seeks on
            // it pass straight through.
            return real_.open_read(path, h);
    }
}

dos_error dry_run_services::open_write_existing(std::string_view path, dos_handle& h) {
    if (!active_) return real_.open_write_existing(path, h);
    h = no_handle;
    const std::string key = key_of(path);
    switch (kind_now(path, key)) {
        case entry_kind::file:
            break;
        case entry_kind::none:
            return dos_error::path_not_found;
        default:
            return dos_error::access_denied;
    }
    // From here the file is answered from the record under its own key, so lengths and stamps set
    // through the handle are seen by later calls. A file that cannot be read or identified ends as
    // "other".
    if (take_existing(path, key) == nullptr) return dos_error::other;
    h = open_on(key);
    return dos_error::none;
}

dos_error dry_run_services::open_read_stream(std::string_view path, dos_handle& h) {
    return active_ ? open_read(path, h) : real_.open_read_stream(path, h);
}

dos_error dry_run_services::open_write_in_place(std::string_view path, dos_handle& h) {
    if (!active_) return real_.open_write_in_place(path, h);
    // Never through a link, as the host's open refuses it.
    h = no_handle;
    // The host is asked about links just for a path the record says nothing of. A resolved path
    // that differs from the given one means that a link lies on the way.
    if (look(key_of(path)) == seen::real && real_.link_resolved(path) != path)
        return dos_error::access_denied;
    return open_write_existing(path, h);
}

dos_error dry_run_services::open_write_truncate(std::string_view path, dos_handle& h) {
    dos_error e = open_write_existing(path, h);
    if (active_ && e == dos_error::none) set_length(h, 0);
    return e;
}

dos_error dry_run_services::make_probe(std::string_view beside, std::string& probe_path) {
    if (!active_) return real_.make_probe(beside, probe_path);
    return dos_services::make_probe(beside, probe_path);
}

dos_error dry_run_services::create_temp(std::string_view beside, std::string& tmp_path,
                                        dos_handle& h) {
    if (!active_) return real_.create_temp(beside, tmp_path, h);
    h = no_handle;
    // The temporary goes into the same folder as the file it stands beside, so that folder is the
    // one that must exist.
    if (!folder_there(parent_of(key_of(beside)))) return dos_error::path_not_found;
    std::string path(beside.substr(0, leaf_of(beside)));
    char leaf[48];
    // For "OUT/A.TXT" the first name is "OUT/.hakowake-dry-0.tmp". The counter is shared with
    // rename_aside, and with a 32-bit counter the name has at most 28 characters, well inside the
    // buffer.
    std::snprintf(leaf, sizeof leaf, ".hakowake-dry-%u.tmp", next_temp_++);
    path += leaf;
    const std::string key = key_of(path);
    make_file(key);
    h = open_on(key);
    tmp_path = path;
    return dos_error::none;
}

dos_error dry_run_services::create_unnamed(std::string_view path, dos_handle& h) {
    if (!active_) return real_.create_unnamed(path, h);
    dos_error e = create_new(path, h);
    // The file already stands under its final name. This entry marks it as pending, so that
    // closing the handle without name_new takes it away again.
    if (e == dos_error::none) unnamed_[h] = std::string(path);
    return e;
}

dos_error dry_run_services::create_replacement(std::string_view path, dos_handle& h) {
    if (!active_) return real_.create_replacement(path, h);
    std::string tmp;
    dos_error e = create_temp(path, tmp, h);
    if (e == dos_error::none) unnamed_[h] = tmp;
    return e;
}

dos_error dry_run_services::name_new(dos_handle h, std::string_view path) {
    auto it = unnamed_.find(h);
    if (!ours(h) || it == unnamed_.end()) return real_.name_new(h, path);
    // Since create_unnamed put the file under its path at once, naming it just drops the pending
    // mark and the handle. The handle is spent afterwards, and the caller must not close it again.
    unnamed_.erase(it);
    handles_.erase(h);
    return dos_error::none;
}

bool dry_run_services::name_over(dos_handle h, std::string_view path) {
    auto it = unnamed_.find(h);
    if (!ours(h) || it == unnamed_.end()) return real_.name_over(h, path);
    // Copied before the erase, which destroys the string the iterator points to.
    const std::string tmp = it->second;
    unnamed_.erase(it);
    handles_.erase(h);
    if (rename_over(tmp, path)) return true;
    // When the target refuses the rename, the temporary is dropped too. The handle is spent either
    // way.
    remove_file(tmp);
    return false;
}

long dry_run_services::read(dos_handle h, void* buf, std::size_t n) {
    // No bytes are kept for a made file or a sink, so both read as if at their end.
    if (ours(h)) return 0;
    return real_.read(h, buf, n);
}

long dry_run_services::write(dos_handle h, const void* buf, std::size_t n) {
    if (!active_) return real_.write(h, buf, n);
    // A handle of the host is refused, so that no byte reaches the disk through it.
    if (!ours(h)) return -1;
    open_file& o = handles_[h];
    o.pos += static_cast<std::int64_t>(n);
    // Writing inside the file leaves its length alone. With length 100, ten bytes at 20 keep it at
    // 100, while ten bytes at 95 raise it to 105.
    if (made_file* m = made(h)) m->id.length = std::max(m->id.length, o.pos);
    return static_cast<long>(n);
}

bool dry_run_services::seek(dos_handle h, std::int64_t offset, int whence) {
    if (!ours(h)) return real_.seek(h, offset, whence);
    open_file& o = handles_[h];
    o.pos = whence == SEEK_SET ? offset : o.pos + offset;
    return o.pos >= 0;
}

// A copy into a made file moves the source's length at once: the bytes are
// never read.
kernel_copy_result dry_run_services::kernel_copy(dos_handle from, dos_handle to,
                                                 std::int64_t most) {
    if (!active_) return real_.kernel_copy(from, to, most);
    if (!ours(to)) return {kernel_copy_status::refused, 0};
    const std::int64_t length = file_length(from);
    if (length < 0) return {kernel_copy_status::refused, 0};
    open_file& o = handles_[to];
    // The target's position also serves as the place in the source, which is not read and so does
    // not advance. With a source of 1000 bytes and most at 300, repeated calls return 300, 300,
    // 300, 100 and then 0.
    const std::int64_t n = std::min(most, std::max<std::int64_t>(length - o.pos, 0));
    o.pos += n;
    if (made_file* m = made(to)) m->id.length = std::max(m->id.length, o.pos);
    return {kernel_copy_status::copied, n};
}

void dry_run_services::close(dos_handle h) {
    if (!ours(h)) {
        real_.close(h);
        return;
    }
    handles_.erase(h);
    // A file closed without its name is gone.
    if (auto it = unnamed_.find(h); it != unnamed_.end()) {
        // Copied first, as the erase frees the string that remove_file still needs.
        const std::string path = it->second;
        unnamed_.erase(it);
        remove_file(path);
    }
}

bool dry_run_services::close_written(dos_handle h) {
    if (!ours(h)) return real_.close_written(h);
    // A file that was never given its name does not count as written: close drops it and the
    // caller is told so.
    if (unnamed_.count(h) != 0) {
        close(h);
        return false;
    }
    handles_.erase(h);
    return true;
}

std::int64_t dry_run_services::file_length(dos_handle h) {
    if (!ours(h)) return real_.file_length(h);
    if (made_file* m = made(h)) return m->id.length;
    file_identity id;
    // For a sink this is the length the disk gives for its path, or 0 when the file is not there;
    // bytes written to the sink do not add to it.
    return identify(h, id) ? id.length : 0;
}

bool dry_run_services::identify(dos_handle h, file_identity& id) {
    if (!ours(h)) return real_.identify(h, id);
    if (made_file* m = made(h)) {
        id = m->id;
        return true;
    }
    // A sink is the file of its path, when that is on the disk.
    const std::string& path = handles_[h].path;
    return look(key_of(path)) == seen::real && real_.identify_path(path, id);
}

bool dry_run_services::identify_path(std::string_view path, file_identity& id) {
    if (!active_) return real_.identify_path(path, id);
    const std::string key = key_of(path);
    // Must come before look: the private name is not in files_ or gone_, so look would send it to
    // the host, which has no such file. The untouched original is asked about instead.
    if (auto a = asides_.find(key); a != asides_.end()) return real_.identify_path(a->second, id);
    switch (look(key)) {
        case seen::made:
            id = files_[key].id;
            return true;
        case seen::folder:
            id = file_identity{};
            id.volume = volume_near(key);
            // Hashing the key gives one folder the same number each time in a run, with nothing
            // stored. For a 64-bit hash the shift empties the top byte, leaving room for the mark
            // in made_numbers.
            id.number = made_numbers | (std::hash<std::string>{}(key) >> 8);
            return true;
        case seen::gone:
            return false;
        default:
            return real_.identify_path(path, id);
    }
}

bool dry_run_services::sync_handle(dos_handle h) {
    return ours(h) || real_.sync_handle(h);
}

bool dry_run_services::set_length(dos_handle h, std::int64_t length) {
    if (!active_) return real_.set_length(h, length);
    made_file* m = made(h);
    // Sinks and handles of the host have no entry whose length could change.
    if (m == nullptr) return false;
    m->id.length = length;
    return true;
}

bool dry_run_services::sync_folder(std::string_view dir) {
    return active_ || real_.sync_folder(dir);
}

bool dry_run_services::get_stamp(dos_handle h, file_stamp& s) {
    if (!ours(h)) return real_.get_stamp(h, s);
    made_file* m = made(h);
    // A new file has no stamp until set_stamp gives it one, and asking earlier fails.
    if (m == nullptr || !m->stamped) return false;
    s = m->stamp;
    return true;
}

bool dry_run_services::set_stamp(dos_handle h, const file_stamp& s) {
    if (!active_) return real_.set_stamp(h, s);
    made_file* m = made(h);
    if (m == nullptr) return false;
    m->stamp = s;
    m->stamped = true;
    // The time is kept in the identity as well, so identify and get_stamp agree about it.
    m->id.modified_sec = s.host_sec;
    m->id.modified_nsec = s.host_nsec;
    return true;
}

bool dry_run_services::copy_metadata(dos_handle from, dos_handle to) {
    if (!active_) return real_.copy_metadata(from, to);
    return made(to) != nullptr;
}

bool dry_run_services::set_attributes(std::string_view path, std::uint8_t attr) {
    if (!active_) return real_.set_attributes(path, attr);
    // The attributes are not recorded, so a file marked read-only is still an ordinary one to
    // later calls. The result just says whether the path exists.
    return kind_of(path) != entry_kind::none;
}

bool dry_run_services::make_dir(std::string_view path) {
    if (!active_) return real_.make_dir(path);
    const std::string key = key_of(path);
    // Folders must be made from the top down: "A/B" is refused until "A" exists.
    if (kind_now(path, key) != entry_kind::none || !folder_there(parent_of(key))) return false;
    folders_.insert(key);
    gone_.erase(key);
    return true;
}

bool dry_run_services::delete_file(std::string_view path) {
    if (!active_) return real_.delete_file(path);
    return remove_file(path) == dos_error::none;
}

bool dry_run_services::rename_over(std::string_view from, std::string_view to) {
    if (!active_) return real_.rename_over(from, to);
    const std::string kf = key_of(from), kt = key_of(to);
    // The host renames over an ordinary file that may be written, or to a
    // free name; only a temporary of this run is renamed so.
    const entry_kind there = kind_now(to, kt);
    if ((there != entry_kind::file && there != entry_kind::none) || look(kf) != seen::made)
        return false;
    made_file moved = files_[kf];
    // Erased before the new entry is stored, so that a rename onto the same key keeps the file.
    files_.erase(kf);
    files_[kt] = moved;
    gone_.erase(kt);
    return true;
}

bool dry_run_services::same_file(std::string_view a, std::string_view b) {
    if (!active_) return real_.same_file(a, b);
    // While the disk still speaks for both paths, its own comparison is used. Otherwise the
    // identities are compared, which works for made files and for disk files taken into the record
    // alike.
    if (look(key_of(a)) == seen::real && look(key_of(b)) == seen::real)
        return real_.same_file(a, b);
    file_identity ia, ib;
    return identify_path(a, ia) && identify_path(b, ib) && same_file_number(ia, ib);
}

dos_error dry_run_services::rename_new(std::string_view from, std::string_view to) {
    if (!active_) return real_.rename_new(from, to);
    const std::string kf = key_of(from), kt = key_of(to);
    // Noted before take_existing puts the source into files_; after that, look would call it made.
    const bool was_made = look(kf) == seen::made;
    switch (kind_now(from, kf)) {
        case entry_kind::none:
            return dos_error::path_not_found;
        case entry_kind::read_only_file:
            return dos_error::access_denied;
        case entry_kind::file:
            break;
        default:
            return dos_error::other;
    }
    // A symbolic link is copied, not renamed.
    if (!was_made && real_.link_resolved(from) != from) return dos_error::other;
    if (kind_now(to, kt) != entry_kind::none) return dos_error::file_exists;
    if (!folder_there(parent_of(kt))) return dos_error::path_not_found;
    // A rename stays on its volume; across volumes the run copies.
    file_identity id;
    if (!identify_path(from, id)) return dos_error::path_not_found;
    const std::uint64_t there = volume_near(kt);
    // A volume of 0 means that none could be found, and the rename is then allowed.
    if (there != 0 && there != id.volume) return dos_error::other;
    // Comes after the checks because it leaves an entry under the old key, which a later refusal
    // would leave behind.
    made_file* m = was_made ? &files_[kf] : take_existing(from, kf);
    if (m == nullptr) return dos_error::other;
    made_file moved = *m;
    files_.erase(kf);
    // The disk still holds the file under its old name. After A is renamed to B, this hides A,
    // while B carries the number and stamp A had.
    if (!was_made) gone_.insert(kf);
    files_[kt] = moved;
    gone_.erase(kt);
    return dos_error::none;
}

bool dry_run_services::sync_file(std::string_view path) {
    return active_ || real_.sync_file(path);
}

dos_error dry_run_services::rename_aside(std::string_view path, std::string& aside) {
    if (!active_) return real_.rename_aside(path, aside);
    aside.clear();
    const std::string key = key_of(path);
    switch (kind_now(path, key)) {
        case entry_kind::none:
            return dos_error::path_not_found;
        case entry_kind::read_only_file:
            return dos_error::access_denied;
        case entry_kind::file:
            break;
        default:
            return dos_error::other;
    }
    char leaf[48];
    std::snprintf(leaf, sizeof leaf, ".hakowake-dry-%u.aside", next_temp_++);
    aside.assign(path.substr(0, leaf_of(path)));
    aside += leaf;
    const std::string akey = key_of(aside);
    // A made file takes its entry along to the private key. A file of the disk stays where it is:
    // gone_ hides its name, and asides_ leads from the private key back to its path.
    if (look(key) == seen::made) {
        files_[akey] = files_[key];
        files_.erase(key);
    } else {
        gone_.insert(key);
        asides_[akey] = std::string(path);
    }
    return dos_error::none;
}

dos_error dry_run_services::restore_aside(std::string_view aside, std::string_view path) {
    if (!active_) return real_.restore_aside(aside, path);
    const std::string akey = key_of(aside), key = key_of(path);
    // The name must be free again, which it is for a vanished file until something else is put
    // there.
    if (kind_now(path, key) != entry_kind::none) return dos_error::file_exists;
    if (auto m = files_.find(akey); m != files_.end()) {
        files_[key] = m->second;
        files_.erase(akey);
        return dos_error::none;
    }
    auto a = asides_.find(akey);
    if (a == asides_.end()) return dos_error::path_not_found;
    // A file of the disk goes back under its own name; under another one it
    // would be a file this layer cannot show.
    if (key_of(a->second) != key) return dos_error::other;
    // Lifting the mark is enough to bring the file back, as the disk was not touched.
    gone_.erase(key);
    asides_.erase(a);
    return dos_error::none;
}

dos_error dry_run_services::remove_file(std::string_view path) {
    if (!active_) return real_.remove_file(path);
    const std::string key = key_of(path);
    // Removing a file put aside just forgets the private name; its original name stays in gone_.
    if (asides_.erase(key) != 0) return dos_error::none;  // its own name is gone already
    switch (look(key)) {
        case seen::made:
            files_.erase(key);
            return dos_error::none;
        case seen::gone:
            return dos_error::path_not_found;
        case seen::folder:
            return dos_error::other;
        default:
            break;
    }
    // The host decides whether the removal would be allowed, and a key enters gone_ just when it
    // would. A second removal of the same name then finds it gone and returns path_not_found.
    switch (real_.kind_of(path)) {
        case entry_kind::none:
            return dos_error::path_not_found;
        case entry_kind::read_only_file:
            return dos_error::access_denied;
        case entry_kind::folder:
            return dos_error::other;
        default:
            gone_.insert(key);
            return dos_error::none;
    }
}

void dry_run_services::guard_partial(std::string_view path) {
    // Nothing of a dry run is on the disk for an interruption to remove.
    if (!active_) real_.guard_partial(path);
}

int dry_run_services::read_key() {
    return active_ ? -1 : real_.read_key();
}

bool dry_run_services::remove_dir(std::string_view path) {
    // During a dry run the answer is false and the folder stays, both on the disk and in the
    // record.
    return !active_ && real_.remove_dir(path);
}

bool dry_run_services::file_exists(std::string_view path) {
    if (!active_) return real_.file_exists(path);
    switch (look(key_of(path))) {
        case seen::made:
        case seen::folder:
            return true;
        case seen::gone:
            return false;
        default:
            return real_.file_exists(path);
    }
}

entry_kind dry_run_services::kind_of(std::string_view path) {
    if (!active_) return real_.kind_of(path);
    return kind_now(path, key_of(path));
}
