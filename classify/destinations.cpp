#include "destinations.h"

#include <cstring>
#include <string>
#include <string_view>

#include "dated.h"
#include "text/text_field.h"
#include "text/texts.h"
#include "text/voice.h"

namespace {

// Both '/' and '\' separate components; the host's own separator is inserted.
bool is_separator(char c) {
    return c == '/' || c == '\\';
}

bool ends_with_separator(std::string_view s) {
    return !s.empty() && is_separator(s.back());
}

// A slot directory that starts at the root or carries its own drive is put
// after head_path without a separator in between.
bool dir_stands_alone(const char (&dir)[64]) {
    return is_separator(dir[0]) || (dir[0] != '\0' && dir[1] == ':');
}

void resolve_slot(const run_settings& s, char separator, sort_entry& e) {
    std::string_view head = field_text(s.head_path);
    // A rule of the free grammar whose folder is a whole path ("/srv/tax",
    // "~/Documents") names that folder, as written.
    if (e.whole_ext[0] != '\0' && dir_stands_alone(e.dir)) head = {};
    std::string_view dir = field_text(e.dir);

    // head_path and dir hold at most 63 characters each, so the combined
    // text (with one separator) always fits the 250 of the work text.
    char work[251] = {};
    append_whole(work, head);
    const char joint[2] = {separator, '\0'};
    if (!head.empty() && !ends_with_separator(head) && !dir_stands_alone(e.dir))
        append_whole(work, joint);
    append_whole(work, dir);

    e.res_drive[0] = '\0';
    e.res_dir[0] = '\0';
    std::string_view text = field_text(work);
    if (text.empty()) return;

    // The first ':' splits drive and directory, also one that head_path puts
    // in front of a slot's own drive.
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        copy_field(e.res_dir, text);
    } else {
        copy_field(e.res_drive, text.substr(0, colon + 1));
        copy_field(e.res_dir, text.substr(colon + 1));
    }
}

// One byte of a slot's extension as a %c argument: written even when NUL,
// as the DOS listing pads, or as a blank in output for scripts.
int ext_byte(const run_state& rs, const sort_entry& e, int k) {
    auto c = static_cast<unsigned char>(e.ext[k]);
    return c == '\0' && rs.settings.ext.script_output ? ' ' : c;
}

}  // namespace

void resolve_destinations(run_state& rs) {
    for (sort_entry& e : rs.table) resolve_slot(rs.settings, rs.sys.path_separator(), e);
}

bool build_destination(run_state& rs, int slot) {
    const run_settings& s = rs.settings;
    rs.dest_path[0] = '\0';
    bool fits = true;
    if (slot < 0) {
        // other_path is used as it stands: no head_path, no /D drive.
        fits = append_whole(rs.dest_path, field_text(s.other_path));
    } else {
        const sort_entry& e = rs.table[static_cast<std::size_t>(slot)];
        if (s.dest_drive != '\0') {
            const char drive[3] = {s.dest_drive, ':', '\0'};
            fits = append_whole(rs.dest_path, drive);
        } else {
            fits = append_whole(rs.dest_path, field_text(e.res_drive));
        }
        fits = fits && append_whole(rs.dest_path, field_text(e.res_dir));
    }
    const char joint[2] = {rs.sys.path_separator(), '\0'};
    if (fits && !ends_with_separator(field_text(rs.dest_path)))
        fits = append_whole(rs.dest_path, joint);
    // --dated: the date's folders go between the rule's folder and the name.
    if (fits && s.ext.dated[0] != '\0') {
        std::string levels = current_dated_levels(rs);
        if (!levels.empty()) fits = append_whole(rs.dest_path, levels) && append_whole(rs.dest_path, joint);
    }
    fits = fits && append_whole(rs.dest_path, field_text(rs.cur_name));
    // A path that does not fit is refused whole; nothing half-built remains.
    if (!fits) rs.dest_path[0] = '\0';
    return fits;
}

run_end check_destinations(run_state& rs) {
    if (rs.settings.other_path[0] == '\0') {
        con_printf(rs.sys, console_stream::err, "%s", text(rs, text_id::no_other_path));
        return run_end::end_fail;
    }
    for (int i = 1; i < rs.table.count(); ++i) {
        const sort_entry& e = rs.table[static_cast<std::size_t>(i)];
        if (!slot_defined(e) || e.dir[0] != '\0') continue;
        con_printf(rs.sys, console_stream::err, text(rs, text_id::no_slot_dir), ext_byte(rs, e, 1),
                   ext_byte(rs, e, 2), ext_byte(rs, e, 3));
        return run_end::end_fail;
    }
    return run_end::go_on;
}

void list_destinations(run_state& rs) {
    const run_settings& s = rs.settings;
    // Only a run that read the user's own file says so: the DOS listing of
    // everyone else stays as it was.
    if (!rs.user_config.empty())
        con_printf(rs.sys, console_stream::out, text(rs, text_id::list_config),
                   shown_on(rs, console_stream::out, rs.user_config).c_str());
    con_printf(rs.sys, console_stream::out, text(rs, text_id::list_head),
               shown_on(rs, console_stream::out, field_text(s.head_path)).c_str());
    con_printf(rs.sys, console_stream::out, text(rs, text_id::list_other),
               shown_on(rs, console_stream::out, field_text(s.other_path)).c_str());
    con_printf(rs.sys, console_stream::out, "%s", text(rs, text_id::list_columns));
    for (int i = 1; i < rs.table.count(); ++i) {
        const sort_entry& e = rs.table[static_cast<std::size_t>(i)];
        if (!slot_defined(e)) break;
        if (e.whole_ext[0] != '\0') {
            con_printf(rs.sys, console_stream::out, text(rs, text_id::list_slot_whole), i,
                       shown_on(rs, console_stream::out, field_text(e.whole_ext)).c_str(),
                       static_cast<int>(e.priority),
                       shown_column(rs, for_console(rs, console_stream::out, field_text(e.res_drive)),
                                    2, field_align::right)
                           .c_str(),
                       shown_on(rs, console_stream::out, field_text(e.res_dir)).c_str());
            continue;
        }
        con_printf(rs.sys, console_stream::out, text(rs, text_id::list_slot), i, '.',
                   ext_byte(rs, e, 1), ext_byte(rs, e, 2), ext_byte(rs, e, 3),
                   static_cast<int>(e.priority),
                   shown_column(rs, for_console(rs, console_stream::out, field_text(e.res_drive)),
                                2, field_align::right)
                       .c_str(),
                   shown_on(rs, console_stream::out, field_text(e.res_dir)).c_str());
    }
}

namespace {

// The folder of a destination as build_destination joins it, without the
// file's name: a slot's drive (or the /D drive) and directory, other_path as
// it stands, and head_path with the /D drive where one is given.
std::string with_drive(const run_settings& s, std::string_view drive, std::string_view dir) {
    if (s.dest_drive == '\0') return std::string(drive) + std::string(dir);
    return std::string{s.dest_drive, ':'} + std::string(dir);
}

// A folder's identity; the current folder is "." to the host.
bool identify_folder(run_state& rs, std::string_view folder, file_identity& id) {
    return rs.sys.identify_path(folder.empty() ? std::string_view(".") : folder, id);
}

bool holds(const sort_folders& f, const file_identity& id) {
    for (const file_identity& d : f.ids)
        if (same_file_number(d, id)) return true;
    return false;
}

void add_identity(run_state& rs, sort_folders& f, const std::string& folder) {
    file_identity id;
    if (!folder.empty() && identify_folder(rs, folder, id)) f.ids.push_back(id);
}

}  // namespace

sort_folders find_sort_folders(run_state& rs) {
    const run_settings& s = rs.settings;
    sort_folders f;
    std::string_view head = field_text(s.head_path);
    std::size_t colon = head.find(':');
    if (colon == std::string_view::npos)
        add_identity(rs, f, with_drive(s, "", head));
    else
        add_identity(rs, f, with_drive(s, head.substr(0, colon + 1), head.substr(colon + 1)));
    add_identity(rs, f, std::string(field_text(s.other_path)));
    for (int i = 1; i < rs.table.count(); ++i) {
        const sort_entry& e = rs.table[static_cast<std::size_t>(i)];
        if (slot_defined(e))
            add_identity(rs, f, with_drive(s, field_text(e.res_drive), field_text(e.res_dir)));
    }
    return f;
}

bool is_sort_folder(run_state& rs, const sort_folders& f, std::string_view folder) {
    file_identity id;
    return !f.ids.empty() && identify_folder(rs, folder, id) && holds(f, id);
}

bool in_sort_folder(run_state& rs, const sort_folders& f, std::string_view folder) {
    if (f.ids.empty()) return false;
    // Each step up is the parent the host finds, links and all; the root is
    // its own parent. The bound stops a host that never says so.
    const char separator = rs.sys.path_separator();
    std::string at(folder);
    if (!at.empty() && !ends_with_separator(at) && at.back() != ':') at += separator;
    file_identity last;
    for (int depth = 0; depth < 1024; ++depth) {
        file_identity id;
        if (!identify_folder(rs, at, id) || (depth > 0 && same_file_number(id, last))) return false;
        if (holds(f, id)) return true;
        last = id;
        at += "..";
        at += separator;
    }
    return false;
}
