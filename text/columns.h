// The columns text takes on a terminal, for output that lines up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The columns `text` takes on a terminal: two for an East Asian wide or
/// fullwidth character (as its two bytes in code page 932), none for a
/// combining mark or a format character, one for any other character; one
/// for each byte that is not part of well-formed UTF-8 (so code page 932
/// bytes count as the DOS program counted them).
std::size_t display_columns(std::string_view text);

/// Which side of a field its blanks go: after the text (%-12s) or before it
/// (%2s).
enum class field_align { left, right };

/// `text` with blanks added until it takes `columns` display columns; as it
/// is when it takes as many already.
std::string padded_to(std::string_view text, std::size_t columns,
                      field_align align = field_align::left);
