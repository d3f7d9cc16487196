// What the archive library (libarchive) needs of the host while it lists an
// archive. Built only where the library is (POSIX hosts).
#pragma once

/// A function of the archive library: what it names, looked up in the
/// library, which is loaded at the first call; nullptr when the host has no
/// such library or function. The library stays loaded for the process.
using library_function = void (*)();
library_function archive_library_function(const char* name);

/// While it lives, the calling thread gives the library what a listing
/// needs, and the host is as it was once it goes:
/// - names the library knows to be Unicode (a ZIP's UTF-8 flag, UTF-16 in
///   7z and Joliet) come out as UTF-8 whatever locale the program was
///   started in: in the C locale of cron and systemd the library has no
///   other form for them, in an EUC-JP one another. Every other name stays
///   its stored bytes. The library follows the thread's locale.
/// - the local time zone is read once, not at each of the two times the
///   library converts for every ZIP member (with TZ unset, the C library
///   looks at /etc/localtime anew at each one).
class library_host_scope {
  public:
    library_host_scope();
    ~library_host_scope();
    library_host_scope(const library_host_scope&) = delete;
    library_host_scope& operator=(const library_host_scope&) = delete;

  private:
    void* utf8_ = nullptr;      ///< the UTF-8 locale the thread uses, if the host has one
    void* previous_ = nullptr;  ///< the thread's locale before
    bool zone_set_ = false;     ///< TZ was unset and is set for the scope
};
