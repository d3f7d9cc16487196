// Binary input for the archive readers: a file through the services, or
// bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_services.h"

/// A buffered binary input stream, read front to back with forward seeks.
class byte_stream {
public:
    virtual ~byte_stream() = default;
    /// Back to the first byte. False on failure.
    virtual bool rewind() = 0;
    /// Bytes read into buf (fewer at end of file or on failure).
    virtual std::size_t read(void* buf, std::size_t n) = 0;
    /// Moves forward by n bytes from the current position; moving past the end
    /// succeeds, as a seek does. False on failure.
    virtual bool skip(std::uint64_t n) = 0;
};

/// A byte_stream over a file opened through the services.
class file_byte_stream : public byte_stream {
public:
    explicit file_byte_stream(dos_services& sys) : sys_(sys) {}
    file_byte_stream(const file_byte_stream&) = delete;
    file_byte_stream& operator=(const file_byte_stream&) = delete;
    ~file_byte_stream() override { close(); }

    bool open(std::string_view path) { return open_classified(path) == dos_error::none; }
    /// The open, with the class of its failure (not_regular: no ordinary file).
    dos_error open_classified(std::string_view path);
    void close();
    bool rewind() override;
    std::size_t read(void* buf, std::size_t n) override;
    bool skip(std::uint64_t n) override;

private:
    dos_services& sys_;
    dos_handle h_ = no_handle;
    unsigned char buf_[16384];
    std::size_t pos_ = 0, len_ = 0;
};

/// A byte_stream over bytes in memory.
class memory_byte_stream : public byte_stream {
public:
    memory_byte_stream(const void* data, std::size_t size)
        : data_(static_cast<const unsigned char*>(data)), size_(size) {}
    bool rewind() override {
        pos_ = 0;
        return true;
    }
    std::size_t read(void* buf, std::size_t n) override;
    bool skip(std::uint64_t n) override;

private:
    const unsigned char* data_;
    std::size_t size_;
    std::uint64_t pos_ = 0;
};
