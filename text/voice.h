// The run's voice: the language and encoding it speaks in, as chosen from
// the locale, and the catalog texts and host text in them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "columns.h"
#include "platform/dos_services.h"
#include "texts.h"

struct run_state;

/// --lang=auto: Japanese for a locale whose name begins with the language
/// "ja" ("ja", "ja_JP.UTF-8", "ja-JP"), English for any other or none.
text_lang lang_of_locale(std::string_view name);
/// --encoding=auto: code page 932 for a Shift_JIS codeset (Shift_JIS, SJIS,
/// CP932, Windows-31J, MS932, MS_Kanji, in any case, '-' or '_' as they
/// come), UTF-8 for any other or none.
text_encoding encoding_of_codeset(std::string_view codeset);

/// A catalog text in the run's language and encoding.
const char* text(const run_state& rs, text_id id);

/// Host text (a name, a path, an argument) as it goes into the run's output
/// for people: converted to code page 932 where it can be, unless the run
/// writes UTF-8, which takes host text as it is.
std::string shown(const run_state& rs, std::string_view host);

/// Host text for the console stream `s`: on a terminal with its control
/// characters as '?', so that no name, path or argument drives the terminal;
/// redirected, the exact bytes. Still host text, for shown() and its kind.
std::string for_console(const run_state& rs, console_stream s, std::string_view host);

/// Host text as it goes to the console stream `s`: shown() of for_console().
std::string shown_on(const run_state& rs, console_stream s, std::string_view host);

/// shown() for a padded field of the catalog (%-12s, %2s): under UTF-8 the
/// text comes with the blanks that bring it to `columns` display columns,
/// so that it lines up as its code page 932 bytes do, and the format's own
/// padding, which counts bytes, adds none. In code page 932 a byte is a
/// column, and the format pads as the DOS program did.
std::string shown_column(const run_state& rs, std::string_view host, std::size_t columns,
                         field_align align = field_align::left);
