// --undo: takes back the transfers that a journal records, newest first.
#pragma once

#include "run_state.h"

/// Takes back every transfer of the journal rs.settings.ext.undo_file that
/// is not marked undone, and marks each one taken back. A file is taken back
/// only while it is what the run left (its source's size and time), and a
/// file is never replaced: what cannot be taken back is kept and reported.
/// Status 0; 2 when something failed, or under --summary when something was
/// kept; 1 when the journal is missing or is no journal (nothing is changed
/// then).
int run_undo(run_state& rs);
