// The wildcard matcher against a plain recursive reading of its rules.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/wildcard.h"

namespace {

unsigned char fold(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
}

// One character of a name: a whole well-formed UTF-8 sequence, or one byte.
std::size_t char_len(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
    if (n == 1 || i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// Every way of matching, tried with memory: slow but plainly right.
struct reference {
    std::string_view p, n;
    std::vector<signed char> memo;

    bool at(std::size_t pi, std::size_t ni) {
        signed char& m = memo[pi * (n.size() + 1) + ni];
        if (m >= 0) return m != 0;
        bool r;
        if (pi == p.size())
            r = ni == n.size();
        else if (p[pi] == '*')
            r = at(pi + 1, ni) || (ni < n.size() && at(pi, ni + char_len(n, ni)));
        else if (ni == n.size())
            r = false;
        else if (p[pi] == '?')
            r = at(pi + 1, ni + char_len(n, ni));
        else
            r = fold(static_cast<unsigned char>(p[pi])) ==
                    fold(static_cast<unsigned char>(n[ni])) &&
                at(pi + 1, ni + 1);
        m = r ? 1 : 0;
        return r;
    }
};

bool matches_any_way(std::string_view p, std::string_view n) {
    reference r{p, n, std::vector<signed char>((p.size() + 1) * (n.size() + 1), -1)};
    if (r.at(0, 0)) return true;
    if (p.size() >= 2 && p.substr(p.size() - 2) == ".*" && n.find('.') == std::string_view::npos) {
        reference tail{p.substr(0, p.size() - 2), n,
                       std::vector<signed char>((p.size() - 1) * (n.size() + 1), -1)};
        return tail.at(0, 0);
    }
    return false;
}

bool has_dot(std::string_view s) {
    for (char c : s)
        if (c == '.') return true;
    return false;
}

// A pattern ending in '.' wants a name without an extension: no '.' at all,
// or its only '.' as its last byte; the rest of the pattern matches the name
// without that dot.
bool reference_match(std::string_view p, std::string_view n) {
    if (p.empty() || p[p.size() - 1] != '.') return matches_any_way(p, n);
    std::string_view bare = n;
    if (!bare.empty() && bare[bare.size() - 1] == '.') bare = bare.substr(0, bare.size() - 1);
    return !has_dot(bare) && matches_any_way(p.substr(0, p.size() - 1), bare);
}

// A pattern whose every byte above 0x7F belongs to a whole sequence: the
// host form of anything a person types. In such a pattern a literal can only
// meet the name at the start of one of its characters.
bool well_formed(std::string_view p) {
    for (std::size_t i = 0; i < p.size();) {
        std::size_t n = char_len(p, i);
        if (n == 1 && static_cast<unsigned char>(p[i]) >= 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

// The input is the pattern, a NUL, then the name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 600) return 0;  // the reference is quadratic
    auto parts = split_input(data, size, '\0', 2);
    std::string_view pattern = parts[0];
    std::string_view name = parts.size() > 1 ? std::string_view(parts[1]) : std::string_view();
    bool got = wildcard_match(pattern, name);
    bool want = reference_match(pattern, name);
    // A pattern with stray bytes above 0x7F can have a literal meet the name
    // inside a character; the matcher may then miss a reading that the
    // reference finds (tests/fuzz-regressions/wildcard), but it never
    // matches a name the reference refuses.
    if (well_formed(pattern))
        fuzz_check(got == want, "wildcard_match agrees with the reference");
    else
        fuzz_check(!got || want, "wildcard_match matches only what the reference matches");
    return 0;
}
