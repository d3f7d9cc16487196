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
outcome journal_begin_overwrite(run_state& rs, transfer_kind kind, const char* src,
                                const char* dst, journal_entry& entry);
/// The end of a begun transfer: done for outcome 0, failed otherwise.
void journal_end(run_state& rs, const journal_entry& entry, outcome r);
/// A move whose source stayed: it ended as a copy.
void journal_source_kept(run_state& rs, const journal_entry& entry);
/// A directory that the run made.
void journal_made_dir(run_state& rs, const char* dir);

/// True when `path` is the run's journal or a backup beside it, which the
/// run never sorts.
bool journal_owns(run_state& rs, const char* path);

/// The size and time of the file at `path`; size -1 when it cannot be read.
journal_facts facts_of_path(dos_services& sys, const char* path);
