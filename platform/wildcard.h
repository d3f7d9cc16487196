// DOS-style wildcard matching of bare names.
#pragma once

#include <string_view>

/// True when `name` matches `pattern`: ASCII letters match in either case, '*'
/// matches any run of characters (dots included), '?' matches one character,
/// and a pattern ending in ".*" also matches names without a dot ("*.*" matches
/// every name). A pattern ending in '.' matches only names without an
/// extension: "*." matches "README", not "A.B"; "README." matches "README".
bool wildcard_match(std::string_view pattern, std::string_view name);
