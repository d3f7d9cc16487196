// Extension matching.
#pragma once

#include "sort_table.h"

/// How a name's bytes are measured against the 30-byte window.
enum class name_form {
    host_text,     ///< a found name, host text (UTF-8): counted as code page 932 bytes
    stored_bytes,  ///< an archive member's name as stored: counted as bytes
};

/// The first slot from `first_slot` (0 or 1) to 63 whose extension `name`
/// carries, judged by the first '.' within its first 30 bytes as the DOS
/// program saw them; -1 when none matches.
int match_extension(const sort_table& table, const char* name, int first_slot, name_form form);
