/*
 * Decides from a file's name alone, without a look at the disk, which archive format it has and
 * whether it is part of a split set. The same helpers serve both questions and the naming of a
 * split 7z's further parts: endings are compared in any letter case, and the digits of a part
 * number are found by walking back from where they end. The name of a numbered sibling is the
 * unchanged front of the given name with a new number padded to the old width.
 */
#include <cstddef>
#include <string>

#include "classify/archive_library.h"

namespace {

struct format_ending {
    // In lower case, since ends_with() folds only the name.
    const char* ending;
    archive_type format;
};

// Every ending --archives reads; one that holds another (.tar.gz holds no
// shorter one here) would have to come first.
constexpr format_ending endings[] = {
    {".zip", archive_type::zip},          {".7z", archive_type::seven_zip},
    {".rar", archive_type::rar},          {".cab", archive_type::cab},
    {".iso", archive_type::iso},          {".lha", archive_type::lha},
    {".tar", archive_type::tar},          {".tgz", archive_type::tar_gzip},
    {".tar.gz", archive_type::tar_gzip},  {".tbz2", archive_type::tar_bzip2},
    {".tar.bz2", archive_type::tar_bzip2}, {".txz", archive_type::tar_xz},
    {".tar.xz", archive_type::tar_xz},    {".tar.zst", archive_type::tar_zstd},
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ends_with(std::string_view name, std::string_view ending) {
    if (name.size() < ending.size()) return false;
    std::string_view tail = name.substr(name.size() - ending.size());
    for (std::size_t k = 0; k < ending.size(); ++k)
        if (lower(tail[k]) != ending[k]) return false;
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

/// The run of digits that ends `name`: where it starts (name.size() when none).
std::size_t digits_before(std::string_view name, std::size_t end) {
    std::size_t k = end;
    while (k > 0 && is_digit(name[k - 1])) --k;
    return k;
}

/// Whether the digits are the number 1 ("1", "01", "001").
bool is_one(std::string_view digits) {
    if (digits.empty() || digits.back() != '1') return false;
    for (std::size_t k = 0; k + 1 < digits.size(); ++k)
        if (digits[k] != '0') return false;
    return true;
}

/// `k` in at least `width` digits.
std::string padded(unsigned k, std::size_t width) {
    std::string n = std::to_string(k);
    // A longer number is not cut, and the size test keeps the unsigned subtraction from wrapping:
    // in width 3, 12 becomes "012" and 1000 stays "1000".
    return n.size() < width ? std::string(width - n.size(), '0') + n : n;
}

/// Where ".7z." begins before the digits that end `name`; npos for none.
std::size_t seven_zip_split_at(std::string_view name, std::size_t& digits) {
    digits = digits_before(name, name.size());
    // Fewer than three digits make no part number, and `digits` must be at least 4 or the
    // subtraction below would wrap. For "a.7z.001", `digits` is 5 and the result is 1.
    if (digits == name.size() || name.size() - digits < 3 || digits < 4) return std::string_view::npos;
    std::size_t at = digits - 4;
    return ends_with(name.substr(0, digits), ".7z.") ? at : std::string_view::npos;
}

}  // namespace

volume_role volume_role_of(std::string_view name, std::string& deciding) {
    // NAME.partN.rar
    if (ends_with(name, ".rar")) {
        std::size_t end = name.size() - 4;
        std::size_t digits = digits_before(name, end);
        if (digits < end && digits >= 5 && ends_with(name.substr(0, digits), ".part")) {
            std::string_view n = name.substr(digits, end - digits);
            if (is_one(n)) return volume_role::deciding;
            // The number keeps its width: in "a.part02.rar", `digits` is 6 and `end` is 8, which
            // gives "a.part" + "01" + ".rar".
            deciding = std::string(name.substr(0, digits)) + padded(1, n.size()) +
                       std::string(name.substr(end));
            return volume_role::later;
        }
        return volume_role::none;
    }
    // NAME.7z.NNN
    std::size_t digits = 0;
    if (std::size_t at = seven_zip_split_at(name, digits); at != std::string_view::npos) {
        std::string_view n = name.substr(digits);
        if (is_one(n)) return volume_role::deciding;
        deciding = std::string(name.substr(0, digits)) + padded(1, n.size());
        return volume_role::later;
    }
    // NAME.rNN beside NAME.rar, NAME.zNN beside NAME.zip
    if (name.size() >= 5 && name[name.size() - 4] == '.' && is_digit(name[name.size() - 2]) &&
        is_digit(name[name.size() - 1])) {
        char kind = name[name.size() - 3];
        // The case of the one letter picks the case of the whole ending, which matters where file
        // names are case-sensitive: "DISK.R00" gives "DISK.RAR", "disk.z01" gives "disk.zip".
        const char* first = kind == 'r' ? ".rar" : kind == 'R' ? ".RAR" : kind == 'z' ? ".zip"
                            : kind == 'Z'                       ? ".ZIP"
                                                                : nullptr;
        // A name such as "a.001" has a digit in this place and ends here, with `deciding` left as
        // it was.
        if (first == nullptr) return volume_role::none;
        deciding = std::string(name.substr(0, name.size() - 4)) + first;
        return volume_role::later;
    }
    return volume_role::none;
}

std::string seven_zip_part(std::string_view first, unsigned k) {
    std::size_t digits = 0;
    // `digits` is used only once the split is known to be there. With "a.7z.001", k = 12 gives
    // "a.7z.012"; "a.7z.002" is no first part and gives an empty name.
    if (seven_zip_split_at(first, digits) == std::string_view::npos ||
        !is_one(first.substr(digits)))
        return std::string();
    return std::string(first.substr(0, digits)) + padded(k, first.size() - digits);
}

bool archive_type_of(std::string_view name, archive_type& f) {
    // The first part of a split 7z is read with the parts after it.
    std::size_t digits = 0;
    // The table below knows ".7z" only at the very end of a name, so numbered parts need this
    // test. It takes later parts too, such as "a.7z.002"; volume_role_of() tells them from the
    // first.
    if (seven_zip_split_at(name, digits) != std::string_view::npos) {
        f = archive_type::seven_zip;
        return true;
    }
    for (const format_ending& e : endings) {
        if (ends_with(name, e.ending)) {
            f = e.format;
            return true;
        }
    }
    return false;
}
