// Placeholder until destination resolution lands.
#include "destinations.h"

#include "text_field.h"

void resolve_destinations(run_state&) {}

bool build_destination(run_state& rs, int) {
    copy_field(rs.dest_path, rs.settings.other_path);
    return append_whole(rs.dest_path, "/") && append_whole(rs.dest_path, rs.cur_name);
}

run_end check_destinations(run_state&) { return run_end::go_on; }

void list_destinations(run_state&) {}
