// The pipe between the confined child that reads an archive and the run:
// records of a kind byte, a four-byte length (little-endian) and that many
// bytes. The child sends first whether it opened its file, then one record
// for each member, then the end with the listing's result. The run takes
// nothing from a record that it has not checked, and allocates nothing by
// what a record declares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "classify/member_source.h"

class confined_output;

inline constexpr unsigned char record_opened = 'O';
inline constexpr unsigned char record_member = 'M';
inline constexpr unsigned char record_end = 'E';
/// The kind byte and the length.
inline constexpr std::size_t record_head = 5;
/// The most members one listing holds.
inline constexpr unsigned long record_member_most = 500000;
/// The longest member name a record carries (a ZIP's field holds no more).
inline constexpr std::size_t record_name_most = 65535;

/// What the child says of its file in its first record.
inline constexpr std::int32_t source_opened = 0;
inline constexpr std::int32_t source_not_opened = 1;   ///< gone, or may not be read
inline constexpr std::int32_t source_not_regular = 2;  ///< a FIFO, device or folder in its place

/// The run's side of a reader's records, wherever they come from.
class record_source {
  public:
    virtual ~record_source() = default;
    /// Exactly `n` bytes; false when fewer come.
    virtual bool read(void* bytes, std::size_t n) = 0;
};

std::uint32_t record_le32(const unsigned char* b);

/// One record of `kind`; false once the run is gone.
bool send_record(confined_output& out, unsigned char kind, const void* payload, std::size_t n);
/// A record of one number (the opened and end records).
bool send_number(confined_output& out, unsigned char kind, std::int32_t v);
/// A member record: its kind (0 a file, 1 anything else), its original size
/// in 8 bytes, then its name, put together in `buffer`.
bool send_member(confined_output& out, std::string& buffer, const char* name, bool directory,
                 std::uint64_t original);

/// The members as the child sends them: checked, and cut from one buffer of
/// fixed size. A listing that breaks off, or a record that does not hold
/// together, gives outcome 264.
class record_members : public member_source {
  public:
    explicit record_members(record_source& in);
    int next(archive_member& m) override;
    /// The records ended, or broke off, before the end record.
    bool broken_off() const { return broken_; }

  private:
    int broken();

    record_source& in_;
    std::unique_ptr<char[]> name_;
    unsigned long count_ = 0;
    bool broken_ = false;
};
