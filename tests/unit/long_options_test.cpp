// The long options: how a word that begins with "--" is read and refused.
#include "run/long_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "run/options.h"
#include "support/fault_services.h"
#include "support/sandbox.h"

namespace {

struct long_case {
    std::vector<const char*> words;
    option_source from;
    run_end end;
    std::function<bool(const extension_settings&)> check;
};

constexpr option_source cmd = option_source::command_line;
constexpr option_source cfg = option_source::config_file;

bool untouched(const extension_settings& x) {
    return x.lang == text_lang::ja && x.encoding == text_encoding::cp932 &&
           x.config_file[0] == '\0' && !x.summary && !x.progress && !x.all_levels && !x.last_dot &&
           !x.recursive && !x.move && !x.mkdir;
}

const long_case long_cases[] = {
    {{"--lang=en"}, cmd, run_end::go_on, [](auto& x) { return x.lang == text_lang::en; }},
    {{"--lang=en", "--lang=ja"},
     cmd,
     run_end::go_on,
     [](auto& x) { return x.lang == text_lang::ja; }},
    {{"--encoding=utf-8"},
     cfg,
     run_end::go_on,
     [](auto& x) { return x.encoding == text_encoding::utf8; }},
    {{"--config=my.CFG"},
     cmd,
     run_end::go_on,
     [](auto& x) { return std::strcmp(x.config_file, "my.CFG") == 0; }},
    {{"--summary", "--progress", "--all-levels", "--last-dot", "--recursive", "--move", "--mkdir"},
     cfg,
     run_end::go_on,
     [](auto& x) {
         return x.summary && x.progress && x.all_levels && x.last_dot && x.recursive && x.move &&
                x.mkdir;
     }},
    // Refused, each with the DOS message and nothing set.
    {{"--config=my.CFG"}, cfg, run_end::end_fail, untouched},
    {{"--lang=fr"}, cmd, run_end::end_fail, untouched},
    {{"--lang"}, cmd, run_end::end_fail, untouched},
    {{"--lang="}, cmd, run_end::end_fail, untouched},
    {{"--config="}, cmd, run_end::end_fail, untouched},
    {{"--summary=yes"}, cmd, run_end::end_fail, untouched},
    {{"--Summary"}, cmd, run_end::end_fail, untouched},
    {{"--sum"}, cmd, run_end::end_fail, untouched},
    {{"--"}, cmd, run_end::end_fail, untouched},
    {{"--help"}, cmd, run_end::end_ok, untouched},
    {{"--version"}, cfg, run_end::end_ok, untouched},
};

TEST(apply_long_option, table) {
    auto host = make_host_services();
    for (const long_case& c : long_cases) {
        SCOPED_TRACE(c.words.back());
        fault_services sys(*host);
        run_state rs(sys);
        run_end e = run_end::go_on;
        for (const char* w : c.words) {
            e = apply_option(rs, w, c.from);
            if (e != run_end::go_on) break;
        }
        EXPECT_EQ(e, c.end);
        EXPECT_TRUE(c.check(rs.settings.ext));
        if (e == run_end::end_fail) {
            EXPECT_EQ(sys.err,
                      crlf("Unexpected option \"" + std::string(c.words.back()) + "\".\n"));
        }
    }
}

}  // namespace
