// The user's own configuration where POSIX alone has the way to it: $HOME
// when $XDG_CONFIG_HOME gives none, and symbolic links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/sandbox.h"
#include "user_config_cases.h"

namespace {

using namespace user_config_cases;

TEST(user_config, home_config_when_xdg_config_home_is_unset_empty_or_relative) {
    sandbox sb;
    sb.write_config(beside);
    sb.write_file("home/.config/hakowake/hakowake.CFG", own);
    const std::string home_cfg = sb.path("home/.config/hakowake/hakowake.CFG");
    // putenv of a bare name removes the variable.
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CONFIG_HOME=", "XDG_CONFIG_HOME=config-home"}) {
        SCOPED_TRACE(xdg);
        run_options opt;
        opt.env = {xdg};
        program_result list = sb.run({"/L"}, opt);
        EXPECT_EQ(list.out, crlf("config_file  = [" + home_cfg + "]\n") + listing("mine"));
    }
}

// The package's /usr/bin/hakowake.CFG is a link to /etc/hakowake.CFG: the
// file to edit is the one the link names, through every link on the way.
TEST(user_config, help_names_the_file_a_link_leads_to) {
    sandbox sb;
    sb.write_file("etc/hakowake.CFG", beside);
    std::filesystem::create_symlink("../etc/step.CFG", sb.path("bin/hakowake.CFG"));
    std::filesystem::create_symlink("hakowake.CFG", sb.path("etc/step.CFG"));
    program_result help = sb.run({"--help"});
    const std::string etc = std::filesystem::canonical(sb.path("etc/hakowake.CFG")).string();
    EXPECT_NE(help.out.find("\r\nConfiguration: " + etc + "\r\n"), std::string::npos) << help.out;
    EXPECT_EQ(sb.run({"/L"}).out, listing("theirs"));

    // A link that leads nowhere is named as it is: there is no file to edit.
    std::filesystem::remove(sb.path("etc/hakowake.CFG"));
    help = sb.run({"--help"});
    EXPECT_NE(help.out.find("\r\nConfiguration: " + sb.path("bin/hakowake.CFG") + "\r\n"),
              std::string::npos)
        << help.out;

    // The user's own, through a link, likewise.
    sb.write_file("dotfiles/hakowake.CFG", own);
    sb.make_dir("config-home/hakowake");
    std::filesystem::create_symlink(sb.path("dotfiles/hakowake.CFG"), sb.path(own_rel));
    help = sb.run({"--help"});
    const std::string dotfile =
        std::filesystem::canonical(sb.path("dotfiles/hakowake.CFG")).string();
    EXPECT_NE(help.out.find("\r\nConfiguration: " + dotfile + " (your own)\r\n"), std::string::npos)
        << help.out;
}

}  // namespace
