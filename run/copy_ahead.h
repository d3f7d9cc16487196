// Copies made ahead of the pass by workers (--jobs), taken in file order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "outcome.h"
#include "run_state.h"
#include "transfer/copy.h"
#include "transfer/progress.h"

/// The workers of a pass and the window of files they copy ahead.
///
/// The pass stays the one thread that decides and prints, in file order.
/// Before each file it looks ahead in the search's snapshot: every later file
/// whose destination the name alone gives (not an archive) and that no other
/// file of the window shares is handed to a worker as a new copy (copy_new:
/// the name asked about, a file without a name, the bytes, the stamp). When
/// the pass reaches the file's copy, it takes the worker's result in place of
/// making the copy: a file that was made gets its name then, at its turn, so
/// that the tree grows in file order whatever ends the run; a create that met an
/// existing file or a missing folder goes on through finish_copy on the
/// pass's own thread (the same-name decision, the folders), with the
/// workers paused so that the pass meets the host as the serial run does.
/// Once the pass has made the folder of a file, the later copies into it that
/// found it missing go back to the workers: the folders of a run into a fresh
/// tree are made in file order, and the copies into them are still ahead.
/// A failed copy that ran while other copies did (a full disk or a lack of
/// handles may be theirs) is made again by the pass, alone, once the later
/// copies are removed: the host then stands as it would in the serial run.
///
/// Under --move a file whose destination is on another volume than its
/// folder (no rename can take it there) is copied ahead in the same way, as a
/// move's copy (its mode and owner, written through to the disk); its source
/// is removed only by the pass, in file order, after the checks of
/// move_copied. A move within one volume is a rename, which the pass makes.
///
/// With --progress on a terminal the pass shows one meter for all its copies
/// (pass_progress) while it waits on one, in place of each copy's own; the
/// workers only add to its figures.
///
/// A run that ends at a file cancels every later copy: the files the workers
/// made for them have no names and go with their handles, as they go when
/// the process is killed. The window holds at most a few files per worker
/// (and a bounded number of unnamed copies, each an open handle; under
/// --journal a thousand files more, whose plans are written ahead), so memory
/// stays bounded whatever the size of the search.
class copy_ahead : public later_copies {
  public:
    /// Workers for the run's --jobs; none (and nothing done ahead) with one
    /// job, under /B, or when their copy buffers cannot be had. Under
    /// --journal the window's transfers are planned in the journal a window
    /// at a time (journal_plan), workers or not, and flushed once before the
    /// first of them begins.
    copy_ahead(run_state& rs, const dos_find& search);
    ~copy_ahead();
    copy_ahead(const copy_ahead&) = delete;
    copy_ahead& operator=(const copy_ahead&) = delete;

    /// True when workers run, or the journal plans the window's transfers;
    /// otherwise the pass copies every file itself, as the serial run.
    bool active() const { return !workers_.empty() || planning_; }

    /// Before the pass processes the snapshot's current file: hands out the
    /// copies of the files that follow, up to the window's depth.
    void look_ahead();

    /// passed_by for the file the pass has just taken, judged once.
    bool goes_by(const std::string& name);

    /// The transfer of the current file from `src` to `dst`, in place of
    /// copy_file (move_file under --move): the worker's copy, taken in, or
    /// the pass's own transfer.
    outcome transfer(const char* src, const char* dst);

    /// The run ends at the current file: every later copy is cancelled, and
    /// the unnamed files the workers made for them go.
    void cancel_later();

    /// While the pass makes a copy itself, with the workers paused: the
    /// later files' copies made ahead go, to be made again at their turn.
    bool give_room() override;

  private:
    enum class job_state { queued, running, done, cancelled };
    struct job {
        std::string src, dst;
        job_state state = job_state::queued;
        bool shared = false;  ///< another copy ran while this one did
        bool move = false;    ///< a move's copy (--move), onto another volume
        copy_record rec;      ///< what a move's copy learns, for its removal
        new_copy result;      ///< a copy made whole waits unnamed in result.unnamed
    };
    struct entry {
        std::size_t index = 0;      ///< in the search's snapshot
        std::string dst, key;       ///< the predicted destination; key: as compared
        std::unique_ptr<job> work;  ///< nullptr: the pass copies this file itself
        std::string plan_src;       ///< --journal: the absolute source its plans name
        std::string plan_dst;       ///< --journal: the destination planned for it
        bool judged = false;        ///< found not to be a file the pass goes by
        bool ahead = false;         ///< to be copied ahead once within the workers' reach
        std::string src;            ///< its source, until its copy is handed out
    };
    struct fields {  ///< the pass's fields of the current file, kept over a prediction
        char work_path[host_path_size];
        char cur_name[host_name_size];
        char dest_path[host_path_size];
    };
    struct worker {
        explicit worker(dos_services& sys) : rs(sys) {}
        run_state rs;  ///< its own copy buffers and settings, no meter
        std::thread thread;
    };

    void work(worker& w);
    void execute(run_state& rs, job& j, std::unique_lock<std::mutex>& hold);
    bool predict(std::size_t index, std::string& src, std::string& dst, bool& ahead,
                 std::optional<file_identity>* file = nullptr);
    bool plan(entry& e, const std::string& src, const file_identity* file = nullptr);
    bool taken(const std::string& dst);
    std::string free_numbered(const std::string& dst);
    std::string absolute_of(const std::string& path);
    bool other_volume(const std::string& src, const std::string& dst);
    template <class Done>
    void await(std::unique_lock<std::mutex>& hold, Done done);
    void wait_done(job& j);
    bool unqueue(job& j);
    void wake_workers(bool all);
    std::size_t wakes_due(bool all) const;
    void pause();
    void resume();
    void drop(entry& e);
    void end_unused(job& j);
    void release(entry& e);
    void release_front();
    void release_back();
    void drop_after(std::size_t index);
    void drop_copies_after(std::size_t index);
    void requeue_missing_folder(std::size_t index, const std::string& folder);
    outcome own_transfer(const char* src, const char* dst);
    outcome finish(const char* src, const char* dst, const new_copy* first, copy_record* rec);
    dos_handle take_unnamed(job& j);

    run_state& rs_;
    const dos_find& search_;
    std::size_t depth_ = 0;      ///< how far ahead copies are handed out (the workers' reach)
    std::size_t predicted_ = 0;  ///< the snapshot index the next prediction takes
    std::size_t handed_to_ = 0;  ///< the snapshot index the next copy handed out may take
    std::size_t flushed_to_ = 0;  ///< --journal: the files before it have their plans written
    std::unique_ptr<fields> kept_;
    std::map<std::string, std::uint64_t> volumes_;  ///< by folder, for --move
    /// Folders not made yet, with the volume of the first parent there is.
    std::map<std::string, std::uint64_t> unmade_;
    std::unique_ptr<pass_progress> meter_;  ///< --progress on a terminal; otherwise none
    std::deque<entry> window_;   ///< by snapshot index, from the current file on
    /// The window's predicted destinations (their keys), each with how many
    /// of its entries have it: a second one is never copied ahead.
    std::unordered_map<std::string, std::size_t> keys_;
    std::vector<std::unique_ptr<worker>> workers_;
    bool planning_ = false;  ///< --journal: the window's transfers are planned
    /// The destinations planned for the window's files, each with how many.
    std::unordered_map<std::string, std::size_t> planned_dsts_;
    /// --keep-both: the last number planned beside each destination.
    std::unordered_map<std::string, unsigned> numbered_;
    /// The absolute form of each folder a plan names, by its program path.
    std::unordered_map<std::string, std::string> absolute_folders_;

    std::mutex lock_;
    std::condition_variable work_ready_, work_done_;
    std::deque<job*> queue_;
    std::vector<job*> running_;
    std::size_t idle_ = 0;  ///< workers asleep, waiting for a copy
    std::size_t held_ = 0;  ///< copies made whole that wait unnamed for their turn
    bool paused_ = false;
    bool stopping_ = false;
};
