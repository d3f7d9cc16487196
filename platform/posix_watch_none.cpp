// A POSIX host without inotify watches by rescans.
#include "change_watch.h"

std::unique_ptr<change_watch> make_change_watch() {
    return make_rescan_watch();
}
