/*
 * Frames records for a confined_output on one side and decodes them into members on the other.
 * Everything sent passes through send_record, so the layout is fixed in one place, and
 * record_members::next undoes it field by field. A length is held against its limits before any
 * payload is read, and a failed check gives an outcome instead of a member.
 */
#include "classify/reader_records.h"

#include <cstring>

#include "outcome.h"
#include "platform/confined.h"

namespace {

/// The fixed part of a member record: its kind, its original size.
constexpr std::size_t member_fixed = 9;

}  // namespace

std::uint32_t record_le32(const unsigned char* b) {
    // The top byte is widened before the shift, since as an int a value of 0x80 or more would
    // reach the sign bit.
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

bool send_record(confined_output& out, unsigned char kind, const void* payload, std::size_t n) {
    unsigned char head[record_head] = {kind, static_cast<unsigned char>(n),
                                       static_cast<unsigned char>(n >> 8),
                                       static_cast<unsigned char>(n >> 16),
                                       static_cast<unsigned char>(n >> 24)};
    // With `n` zero the payload pointer is never used, so it may be null.
    return out.write(head, sizeof head) && (n == 0 || out.write(payload, n));
}

bool send_number(confined_output& out, unsigned char kind, std::int32_t v) {
    unsigned char b[4];
    for (int k = 0; k < 4; ++k)
        b[k] = static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * k));
    return send_record(out, kind, b, sizeof b);
}

bool send_member(confined_output& out, std::string& buffer, const char* name, bool directory,
                 std::uint64_t original) {
    // Resetting to nine zero bytes also drops the previous member's name from a reused buffer.
    buffer.assign(member_fixed, '\0');
    buffer[0] = directory ? 1 : 0;
    for (int k = 0; k < 8; ++k) buffer[1 + k] = static_cast<char>(original >> (8 * k));
    buffer.append(name, std::strlen(name));
    return send_record(out, record_member, buffer.data(), buffer.size());
}

record_members::record_members(record_source& in)
    : in_(in), name_(new char[record_name_most + 1]) {}

int record_members::next(archive_member& m) {
    unsigned char head[record_head];
    if (!in_.read(head, sizeof head)) return broken();
    std::uint32_t n = record_le32(head + 1);
    if (head[0] == record_end) {
        unsigned char b[4];
        if (n != sizeof b || !in_.read(b, sizeof b)) return broken();
        auto r = static_cast<std::int32_t>(record_le32(b));
        // Only a result the listing can have.
        if (r == end_of_archive ||
            (r >= outcome_code::archive_unreadable && r <= outcome_code::archive_names_disagree &&
             r != outcome_code::sorted_earlier))
            return r;
        return broken();
    }
    // The lower bound keeps `n - member_fixed` from wrapping, the upper one leaves room for the
    // NUL: a length of 14 means 5 name bytes. The count rises only for records that passed the
    // other tests.
    if (head[0] != record_member || n < member_fixed || n > member_fixed + record_name_most ||
        ++count_ > record_member_most)
        return broken();
    unsigned char fixed[member_fixed];
    std::size_t len = n - member_fixed;
    if (!in_.read(fixed, sizeof fixed) || !in_.read(name_.get(), len)) return broken();
    name_[len] = '\0';
    // A NUL inside the name ends it, as it would end a stored name.
    m.name = name_.get();
    m.directory = fixed[0] != 0;
    m.original = 0;
    for (int k = 7; k >= 0; --k) m.original = m.original << 8 | fixed[1 + k];
    m.level = -1;
    m.form = name_form::host_text;
    return member_read;
}

int record_members::broken() {
    // broken_off() reports this flag, so a caller need not infer a break from the outcome code.
    broken_ = true;
    return outcome_code::archive_too_large;
}
