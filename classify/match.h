// Extension matching.
#pragma once

#include "sort_table.h"

/// The first slot from `first_slot` (0 or 1) to 63 whose extension `name`
/// carries, judged by the first '.' within its first 30 characters; -1 when
/// none matches.
int match_extension(const sort_table& table, const char* name, int first_slot);
