#include "run_main.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "classify/destinations.h"
#include "config.h"
#include "content_ahead.h"
#include "copy_ahead.h"
#include "found_name.h"
#include "long_options.h"
#include "options.h"
#include "platform/dry_run_services.h"
#include "platform/tree_search.h"
#include "process.h"
#include "report/report.h"
#include "report/summary.h"
#include "run_state.h"
#include "text/text_field.h"
#include "text/texts.h"
#include "text/voice.h"
#include "transfer/journal.h"
#include "transfer/journal_hooks.h"
#include "undo.h"
#include "watch.h"

namespace {

int status_of(run_end e) {
    return e == run_end::end_ok ? 0 : 1;
}

// The ten copy buffers, released on every way out.
class buffer_set {
  public:
    explicit buffer_set(run_state& rs) : rs_(rs) {}
    buffer_set(const buffer_set&) = delete;
    buffer_set& operator=(const buffer_set&) = delete;
    ~buffer_set() { release(); }

    bool allocate() {
        for (char*& b : rs_.copy_buffers) {
            b = rs_.sys.allocate_buffer(copy_block_size);
            if (b == nullptr) return false;
        }
        return true;
    }
    void release() {
        for (char*& b : rs_.copy_buffers) {
            if (b != nullptr) rs_.sys.release_buffer(b);
            b = nullptr;
        }
    }

  private:
    run_state& rs_;
};

void fail_message(run_state& rs, text_id id) {
    con_printf(rs.sys, console_stream::err, "%s", text(rs, id));
}

// Stage 10: work_path starts as the file pattern; the found names go
// just after its last ':' or separator.
void prepare_work_path(run_state& rs) {
    copy_field(rs.work_path, rs.settings.file_spec);
    rs.name_pos = 0;
    for (std::size_t i = 0; rs.work_path[i] != '\0'; ++i) {
        char c = rs.work_path[i];
        if (c == ':' || c == '\\' || c == '/') rs.name_pos = i + 1;
    }
}

// The program's own files are known by identity, not by name: the search
// finds them under any spelling of their folder (`./*.*`, `../dir/*.*`).
void note_own_file(run_state& rs, dos_handle h) {
    file_identity id;
    if (rs.sys.identify(h, id)) rs.own_files.push_back(id);
}


// Stage 13: the search, over the folders below too under --recursive.
// Under --recursive, what the search passed over is reported before the
// first file, each as a file that failed.
bool start_search(run_state& rs, dos_find& search, std::string& name) {
    const std::uint8_t attr = dos_attr::read_only | dos_attr::archive | dos_attr::links;
    if (!rs.settings.ext.recursive)
        return rs.sys.find_first(rs.settings.file_spec, attr, search, name);
    // The tree it sorts into is never searched: a second run would find
    // every sorted file as its own destination. A folder below one of them
    // is reached only through it, or lies below the pattern's folder that is
    // itself in one.
    const sort_folders dests = find_sort_folders(rs);
    const bool top_sorted = in_sort_folder(rs, dests, std::string_view(rs.work_path, rs.name_pos));
    std::vector<tree_miss> missed;
    bool found = find_first_tree(
        rs.sys, rs.settings.file_spec, attr, search, name, &missed,
        [&](std::string_view folder) { return !top_sorted && !is_sort_folder(rs, dests, folder); });
    for (const tree_miss& m : missed) report_passed_over(rs, m.path.c_str(), m.folder);
    return found;
}

// One found name sorted, with the file number the search saw for it when
// known. Returns 1 when the pass must end.
int sort_found(run_state& rs, const std::string& name, const std::uint64_t* number = nullptr) {
    // A found name that does not fit the host-sized fields (a path deep
    // below the pattern's folder) is reported, never cut.
    if (!take_name(rs, name)) {
        std::string path(rs.settings.file_spec, rs.name_pos);
        report_passed_over(rs, (path + name).c_str(), false);
        return 0;
    }
    if (passes_link(rs, true)) return 0;
    if (rs.ahead != nullptr ? rs.ahead->goes_by(name) : passed_by(rs, name, number)) {
        if (partial_passed_by(rs, name)) ++rs.counts.passed_over;
        return 0;
    }
    ++rs.counts.processed;
    if (rs.ahead != nullptr) rs.ahead->look_ahead();
    if (rs.looks != nullptr) rs.looks->look_ahead();
    return process_file(rs);
}

// --journal: the journal opens before the first file, or the run ends.
run_end open_journal(run_state& rs, run_journal& journal) {
    const char* path = rs.settings.ext.journal_file;
    if (path[0] == '\0') return run_end::go_on;
    journal_status j = journal.open(path, true);
    if (j == journal_status::busy) {
        // Another run appends to it: this one goes on once that one ends.
        con_printf(rs.sys, console_stream::err, text(rs, text_id::journal_busy_wait),
                   shown_on(rs, console_stream::err, path).c_str());
        j = journal.open(path, true, true);
    }
    if (j == journal_status::ok) {
        rs.journal = &journal;
        return run_end::go_on;
    }
    text_id id = j == journal_status::not_journal ? text_id::journal_not_journal
                                                  : text_id::journal_not_written;
    con_printf(rs.sys, console_stream::err, text(rs, id),
               shown_on(rs, console_stream::err, path).c_str());
    return run_end::end_fail;
}

int run_pass(run_state& rs, run_journal& journal, dry_run_services& dry, int argc, char** argv) {
    run_settings& s = rs.settings;
    if (argc <= 1) {
        show_usage(rs);
        return 0;
    }
    copy_field(rs.program_path, rs.sys.program_path(argv[0]));
    if (run_end e = parse_command_line(rs, argc, argv); e != run_end::go_on) return status_of(e);
    if (s.ext.undo_file[0] != '\0') {
        // Taking a run back sorts nothing: of the configuration's option
        // lines it keeps how a run speaks (language, encoding, line ends),
        // and nothing that would change what it does (--keep-both would
        // put a file back beside one that took its place).
        const run_settings given = s;
        if (run_end e = load_config(rs, field_text(rs.program_path), config_part::options);
            e != run_end::go_on)
            return status_of(e);
        const extension_settings read = s.ext;
        s = given;
        s.ext.lang = read.lang;
        s.ext.encoding = read.encoding;
        s.ext.script_output = read.script_output;
        if (run_end e = check_long_options(rs); e != run_end::go_on) return status_of(e);
        buffer_set buffers(rs);
        if (!buffers.allocate()) {
            fail_message(rs, text_id::no_memory);
            return 1;
        }
        return run_undo(rs);
    }
    if (run_end e = load_config(rs, field_text(rs.program_path)); e != run_end::go_on)
        return status_of(e);
    if (run_end e = check_long_options(rs); e != run_end::go_on) return status_of(e);
    // From here on a dry run changes nothing on the disk: the services answer
    // every change as the host would, and the pass goes on as it would.
    if (s.ext.dry_run) dry.begin();
    // Under --watch the signals that end a run ask it to stop after the file in hand.
    if (s.ext.watch) rs.sys.stop_on_request();
    resolve_destinations(rs);

    if (s.batch_mode) {
        if (s.batch_name[0] == '\0') copy_field(s.batch_name, "HAKOBE.BAT");
        dos_handle h = no_handle;
        if (rs.sys.create_truncate(s.batch_name, h) != dos_error::none) {
            con_printf(rs.sys, console_stream::err, text(rs, text_id::no_batch_file),
                       shown_on(rs, console_stream::err, s.batch_name).c_str());
            return 1;
        }
        rs.batch_script.attach(h);
        note_own_file(rs, h);
        if (s.copy_cmd[0] == '\0') copy_field(s.copy_cmd, "COPY");
    }
    std::memcpy(rs.table[0].ext, archive_ext, sizeof archive_ext);

    if (s.list_only) {
        list_destinations(rs);
        return 1;
    }
    if (run_end e = check_destinations(rs); e != run_end::go_on) return status_of(e);
    if (run_end e = open_error_log(rs); e != run_end::go_on) return status_of(e);
    if (rs.error_log.is_open()) note_own_file(rs, rs.error_log.handle());
    if (run_end e = open_journal(rs, journal); e != run_end::go_on) return status_of(e);
    prepare_work_path(rs);

    buffer_set buffers(rs);
    if (!buffers.allocate()) {
        fail_message(rs, text_id::no_memory);
        return 1;
    }
    write_log_header(rs);

    dos_find search;
    std::string name;
    const bool watching = s.ext.watch;
    bool found = start_search(rs, search, name);
    // Under --watch an empty folder is the usual start; one that cannot be
    // read at all is not.
    std::vector<std::string> subs;
    if (!found && (!watching || !rs.sys.sub_folders(std::string(rs.work_path, rs.name_pos), subs))) {
        fail_message(rs, text_id::no_file_found);
        return 1;
    }
    int status = 0;
    // Under --watch, the files of the pass that are not whole yet wait as
    // arrivals do.
    std::vector<std::string> sorted_names, deferred;
    {
        // Workers copy ahead through the pass's snapshot, never through what
        // the watch brings later.
        copy_ahead ahead(rs, search);
        if (ahead.active()) {
            rs.ahead = &ahead;
            rs.later = &ahead;
        }
        // The contents of the files ahead are looked at on a few threads
        // (--content), through the same snapshot; the watch looks at what it
        // brings itself.
        content_ahead looks(rs, search);
        if (looks.active()) rs.looks = &looks;
        if (found) {
            do {
                if (watching && rs.sys.stop_requested()) break;
                if (watching && take_name(rs, name) && watch_defers(rs)) {
                    deferred.push_back(name);
                    continue;
                }
                if (watching) sorted_names.push_back(name);
                if (sort_found(rs, name, search.number_at(search.next - 1)) == 1 && !watching) {
                    ahead.cancel_later();
                    status = 1;
                    break;
                }
            } while (rs.sys.find_next(search, name));
        }
        rs.ahead = nullptr;
        rs.later = nullptr;
        rs.looks = nullptr;
    }
    std::vector<std::string>().swap(search.names);
    // Under --watch a file that fails is reported and the watch goes on; the
    // watch ends with status 1 when its folder goes (unless it waits).
    if (watching && !rs.sys.stop_requested() &&
        watch_arrivals(rs, std::move(sorted_names), std::move(deferred),
                       [&rs](const std::string& n) { sort_found(rs, n); }) != run_end::go_on)
        status = 1;
    return finish_pass(rs, status);
}

}  // namespace

int run_main(dos_services& sys, int argc, char** argv) {
    prepare_texts();
    dry_run_services dry(sys);
    run_state rs(dry);
    run_journal journal(dry);
    int status = run_pass(rs, journal, dry, argc, argv);
    rs.batch_script.close();
    rs.error_log.close();
    journal.close();
    return status;
}
