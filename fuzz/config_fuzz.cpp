// The configuration reader fed whole files, then the destinations it yields.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "classify/destinations.h"
#include "fuzz_support.h"
#include "run/config.h"

namespace {

// A folder of this process's own that holds the file under test.
const std::string& program_path() {
    static const std::string path = [] {
        // mkdtemp writes the real name over the X's, so this has to be a writable array; being
        // static, it can be used without a capture by the exit handler.
        static char dir[] = "/tmp/hakowake-fuzz-config-XXXXXX";
        if (::mkdtemp(dir) == nullptr) std::abort();
        // rmdir removes only an empty folder, so the file goes first. An abort runs no exit
        // handlers, so a failed check leaves both behind.
        std::atexit([] {
            ::unlink((std::string(dir) + "/prog.CFG").c_str());
            ::rmdir(dir);
        });
        return std::string(dir) + "/prog";
    }();
    return path;
}

// Mode "wb" truncates, so nothing of a longer earlier input stays behind a shorter one.
void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

void check_table(const sort_table& t) {
    for (const sort_entry& e : t) {
        fuzz_check(terminated(e.dir), "slot dir terminated");
        fuzz_check(terminated(e.res_drive), "slot res_drive terminated");
        fuzz_check(terminated(e.res_dir), "slot res_dir terminated");
        fuzz_check(terminated(e.whole_ext), "slot whole_ext terminated");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& prog = program_path();
    write_file(config_path_for(prog), data, size);

    fuzz_run run;
    run_state& rs = run.rs;
    run_end e = load_config(rs, prog);
    // Checked before `e` is looked at: the fields must be terminated even when the reader ends the
    // run.
    check_settings(rs.settings);
    check_table(rs.table);
    if (e != run_end::go_on) return 0;
    // The free grammar (after a --modern line) fills slots past the 63rd.
    for (int i = 1; i < rs.table.count(); ++i)
        fuzz_check(rs.table[i].priority >= 0 && rs.table[i].priority <= 2,
                   "a read slot has priority A, B or C");

    resolve_destinations(rs);
    // Checked again because resolving fills res_drive and res_dir.
    check_table(rs.table);
    list_destinations(rs);
    check_destinations(rs);
    copy_field(rs.cur_name, "README.DOC");
    for (int slot = -1; slot < rs.table.count(); ++slot) {
        // Slot -1 goes to build_destination as well, but must not index the table; `slot > 0` is
        // tested first for that.
        if (slot == 0 || (slot > 0 && !slot_defined(rs.table[slot]))) continue;
        if (build_destination(rs, slot))
            fuzz_check(terminated(rs.dest_path), "dest_path terminated");
    }

    // The value reader on the whole input as one text.
    std::string text(reinterpret_cast<const char*>(data), size);
    // 64 bytes: 63 characters and the NUL.
    char value[config_path_limit + 1];
    config_value(text.c_str(), config_path_limit, value);
    fuzz_check(std::strlen(value) <= config_path_limit, "config_value within its limit");
    fuzz_check(std::strpbrk(value, " \t\n") == nullptr, "config_value holds no blank");
    return 0;
}
