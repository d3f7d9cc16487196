// The configurations and the listing the user_config tests share.
#pragma once

#include <string>

#include "support/sandbox.h"

namespace user_config_cases {

inline const char* const beside = "head_path = theirs\nother_path = theirs/ETC\nA:.DOC = DOC\n";
inline const char* const own = "head_path = mine\nother_path = mine/ETC\nA:.DOC = DOC\n";
inline const char* const own_rel = "config-home/hakowake/hakowake.CFG";

/// What /L prints for the configuration whose head path is `head`.
inline std::string listing(const std::string& head) {
    return crlf("head_path    = [" + head + "]\n" + "other_path   = [" + head + "/ETC]\n" +
                "Ext.(Lvl) drv  directry\n" + "[ 1] .DOC (0) ->    " + joined({head, "DOC"}) +
                "\n");
}

}  // namespace user_config_cases
