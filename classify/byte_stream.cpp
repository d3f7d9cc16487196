/*
 * Gives out bytes from a file through a buffer, or straight from memory. In the file stream, the
 * bytes from `pos_` to `len_` are read but not yet given out, and the handle stands just after
 * them. A seek therefore has to empty the buffer as well.
 */
#include "byte_stream.h"

#include <cstdio>
#include <cstring>

dos_error file_byte_stream::open_classified(std::string_view path) {
    close();
    return sys_.open_read(path, h_);
}

void file_byte_stream::close() {
    if (h_ != no_handle) sys_.close(h_);
    h_ = no_handle;
    pos_ = len_ = 0;
}

bool file_byte_stream::rewind() {
    pos_ = len_ = 0;
    return sys_.seek(h_, 0, SEEK_SET);
}

std::size_t file_byte_stream::read(void* out, std::size_t n) {
    auto* dst = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < n) {
        if (pos_ == len_) {
            // End of file and failure both leave the loop, so the caller sees only a short count.
            long got = sys_.read(h_, buf_, sizeof buf_);
            if (got <= 0) break;
            pos_ = 0;
            len_ = static_cast<std::size_t>(got);
        }
        std::size_t take = len_ - pos_;
        if (take > n - done) take = n - done;
        std::memcpy(dst + done, buf_ + pos_, take);
        pos_ += take;
        done += take;
    }
    return done;
}

bool file_byte_stream::skip(std::uint64_t n) {
    std::uint64_t buffered = len_ - pos_;
    if (n <= buffered) {
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    // The handle is already past the buffered bytes: with 384 of them left, a skip of 1000 seeks
    // 616.
    std::uint64_t rest = n - buffered;
    pos_ = len_ = 0;
    return sys_.seek(h_, static_cast<std::int64_t>(rest), SEEK_CUR);
}

std::size_t memory_byte_stream::read(void* buf, std::size_t n) {
    // skip() can leave `pos_` past the end, where the subtraction below would wrap.
    if (pos_ >= size_) return 0;
    std::size_t avail = size_ - static_cast<std::size_t>(pos_);
    std::size_t take = n < avail ? n : avail;
    std::memcpy(buf, data_ + pos_, take);
    pos_ += take;
    return take;
}

bool memory_byte_stream::skip(std::uint64_t n) {
    pos_ += n;
    return true;
}
