// How the run tells that two destination paths name one file.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_services.h"

/// The destination `path` as the run compares it with the destinations it
/// wrote: absolute, each separator '/', empty and "." steps left out, and
/// letters in one case (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic,
/// full-width Latin). Every spelling that a folder ignoring letter case (FAT,
/// exFAT, NTFS, a share) takes for one name gives one key; in a folder that
/// tells cases apart two files may share a key, which keeps a file back, and
/// never loses one.
std::string destination_key(dos_services& sys, std::string_view path);

/// `text` (UTF-8 where it is valid; other bytes as they are) with the
/// letters of destination_key in one case.
std::string fold_letter_case(std::string_view text);
