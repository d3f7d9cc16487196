// A file handle of the services that is closed when it goes.
#pragma once

#include "platform/dos_services.h"

/// Owns one handle opened through the services; closes it on every way out.
class file_handle {
  public:
    explicit file_handle(dos_services& sys) : sys_(sys) {}
    file_handle(const file_handle&) = delete;
    file_handle& operator=(const file_handle&) = delete;
    ~file_handle() { close(); }

    /// The slot an open call fills.
    dos_handle& slot() { return h_; }
    dos_handle get() const { return h_; }
    /// Hands the handle on (to a call that closes it); this one owns none.
    dos_handle release() {
        dos_handle h = h_;
        h_ = no_handle;
        return h;
    }
    void close() {
        if (h_ != no_handle) sys_.close(h_);
        h_ = no_handle;
    }
    /// Closes a file that was written; false when the host reports that it
    /// may not be stored whole.
    bool close_written() {
        bool stored = h_ != no_handle && sys_.close_written(h_);
        h_ = no_handle;
        return stored;
    }

  private:
    dos_services& sys_;
    dos_handle h_ = no_handle;
};
