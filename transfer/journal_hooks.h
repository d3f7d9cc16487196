// The transfer engine's calls into the run's journal (--journal). Without a
// journal each of them does nothing and lets the transfer go ahead.
#pragma once

#include "journal.h"
#include "outcome.h"
#include "run_state.h"

/// One transfer as the journal knows it; serial 0 when nothing is recorded.
struct journal_entry {
    long serial = 0;
};

/// The record before a transfer into a free name (a new copy, a rename, the
/// copy of a move), with the source's size and time, through to the disk.
/// Anything but transferred: the record could not be stored, the transfer
/// must not go ahead.
outcome journal_begin(run_state& rs, transfer_kind kind, const char* src, const char* dst,
                      journal_entry& entry);
/// The same before a file replaces `dst`: first `dst` is copied whole, with
/// its stamp, into the journal's backup folder and synced. A backup that
/// cannot be made stops the overwrite (outcome 6 or 255, with a message).
outcome journal_begin_overwrite(run_state& rs, transfer_kind kind, const char* src, const char* dst,
                                journal_entry& entry);
/// The window's plan (--journal, run/copy_ahead.h) of a transfer from `src`
/// to `dst`, as the engine will name them (absolute: `abs_src`, `abs_dst`),
/// with the source's size and time; it waits for journal_flush_plans, and
/// journal_begin then takes it in place of a record of its own.
void journal_plan(run_state& rs, transfer_kind kind, const std::string& src,
                  const std::string& abs_src, const journal_facts& facts, const std::string& dst,
                  const std::string& abs_dst);
/// The window's plans through to the disk, at once. False when that failed
/// (each transfer is then recorded by itself).
bool journal_flush_plans(run_state& rs);
/// The plans of `src` that no transfer took: failed.
void journal_retire(run_state& rs, const std::string& src);
/// The end of a begun transfer: done for outcome 0, failed otherwise.
void journal_end(run_state& rs, const journal_entry& entry, outcome r);
/// A move whose source stayed: it ended as a copy.
void journal_source_kept(run_state& rs, const journal_entry& entry);
/// A directory that the run made.
void journal_made_dir(run_state& rs, const char* dir);

/// True when `path` is the run's journal or a backup beside it, which the
/// run never sorts. `number`, where given, is the file number the search
/// found for it.
bool journal_owns(run_state& rs, const char* path, const std::uint64_t* number = nullptr);

/// The size and time of the file at `path`; size -1 when it cannot be read.
journal_facts facts_of_path(dos_services& sys, const char* path);
/// The same of a file already looked at.
journal_facts facts_of(const file_identity& id);
