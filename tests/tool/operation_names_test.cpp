// Every ERROR, WARNING and INFO line of the transport names, in its leading "name(): " slot, an
// operation a user of the libraries knows: a public function or one of the transport's own
// operations (backend operations, the receive thread, the encryption backend), never an
// internal helper. The lines come from runs of the tool with every debug bit on, and from a run
// of the link suite with every debug bit on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "processes.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Operations of the transport that no public header declares: the backends' operations, the
// receive thread and the parts of the encryption backend.
const char* const kInternalOperations[] = {
    "quelt_backend_read_thread",
    "quelt_backend_read_thread_init",
    "quelt_backend_read_thread_destroy",
    "quelt_backend_tcp_open",
    "quelt_backend_tcp_read",
    "quelt_backend_tcp_write",
    "quelt_backend_tcp_close",
    "quelt_backend_tcp_server_open",
    "quelt_backend_tcp_server_read",
    "quelt_backend_tcp_server_write",
    "quelt_backend_tcp_server_close",
    "quelt_backend_tcp_server_verify_connection",
    "quelt_backend_tcp_server_wait_for_connection",
    "quelt_backend_serial_open",
    "quelt_backend_serial_read",
    "quelt_backend_serial_write",
    "quelt_backend_serial_close",
    "quelt_backend_pcie_open",
    "quelt_backend_pcie_read",
    "quelt_backend_pcie_write",
    "quelt_backend_pcie_close",
    "quelt_backend_activate_encryption",
    "quelt_backend_open_encryption",
    "quelt_backend_encryption_open",
    "quelt_backend_encryption_close",
    "quelt_backend_encryption_read",
    "quelt_backend_encryption_write",
    "quelt_backend_encryption_hook",
    "quelt_backend_encryption_unhook",
    "quelt_identify_encryption_init",
    "quelt_identify_encryption_scan_subtree",
    "quelt_encryption_module_add",
    "quelt_encryption_module_remove",
    "quelt_encryption_crypt",
    "quelt_encryption_crypt_single",
    "quelt_conf_encryption",
    "quelt_reset_encryption_module",
    "quelt_identify_init",
    "quelt_identify_destroy",
    "quelt_decoded_message_fifo_init",
    "quelt_decoded_message_fifo_destroy",
};

// Function names declared in the public headers under `dir`.
void add_declared_names(const fs::path& dir, std::set<std::string>& names) {
    const std::regex declared(R"(\b([A-Za-z_][A-Za-z0-9_]*)\s*\()");
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (std::sregex_iterator it(s.begin(), s.end(), declared), end; it != end; ++it)
            names.insert((*it)[1]);
    }
}

std::set<std::string> operation_names() {
    std::set<std::string> names(std::begin(kInternalOperations), std::end(kInternalOperations));
    add_declared_names(QUELT_INCLUDE_DIR "/quelt", names);
    add_declared_names(VEXTREL_INCLUDE_DIR "/vextrel", names);
    return names;
}

// Name in the slot -> one line that shows it, for every line whose name is no operation.
using Offenders = std::map<std::string, std::string>;

void check_lines(const std::string& output, const std::set<std::string>& names,
                 Offenders& offenders, size_t* checked) {
    const std::regex slot(R"(^(ERROR   |WARNING |INFO    ): ([A-Za-z_][A-Za-z0-9_]*)\(\): )");
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // Progress output shares lines with messages; a message starts after the last return.
        if (size_t cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
        std::smatch m;
        if (!std::regex_search(line, m, slot)) continue;
        ++*checked;
        if (!names.count(m[2])) offenders.emplace(m[2], line);
    }
}

std::string describe(const Offenders& offenders) {
    std::string text;
    for (const auto& [name, line] : offenders) text += name + ": " + line + "\n";
    return text;
}

class OperationNames : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / "operation_names";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        setenv("VEXTREL", dir_.c_str(), 1);
    }
    // The tool against a fresh emulator, every debug bit on; `extra` is added to the
    // configuration.
    std::string tool(std::vector<std::string> args, std::vector<std::string> emu_options = {},
                     const std::string& extra = "") {
        EmulatorProcess emu(emu_options);
        std::ofstream(dir_ / "system.cfg")
            << "backend = \"tcp\";\ndebug = -1;\nvextrel_debug = -1;\n"
            << "backends = { tcp = { ipaddr = \"127.0.0.1\"; port = " << emu.port() << "; }; };\n"
            << extra;
        args.insert(args.begin(), "system.cfg");
        return run_tool(dir_.string(), args, true).output;
    }
    fs::path dir_;
};

TEST_F(OperationNames, EveryLineOfTheToolAndTheLinksNamesAnOperation) {
    const std::set<std::string> names = operation_names();
    ASSERT_TRUE(names.count("quelt_read_timeout"));  // the table holds the public names
    Offenders offenders;
    size_t checked = 0;
    check_lines(tool({"RD", "0", "3"}), names, offenders, &checked);
    check_lines(tool({"WR", "14", "BEEF"}), names, offenders, &checked);
    check_lines(tool({"WR", "10014", "7"}), names, offenders, &checked);
    check_lines(tool({"CAPTURE", "PB", ""}, {"--drop-after", "150"}), names, offenders, &checked);
    // An encryption group where no encryption module answers: the open fails, after the
    // encryption backend has said why.
    check_lines(tool({}, {}, "encrypt0 = { quelt_addr = \"7F\"; };\n"), names, offenders, &checked);
#ifdef LINKS_PATH
    setenv("LINK_SUITE_DEBUG", "-1", 1);
    ToolProcess suite(dir_.string(), {}, false, LINKS_PATH);
    check_lines(suite.finish().output, names, offenders, &checked);
    unsetenv("LINK_SUITE_DEBUG");
#endif
    EXPECT_GT(checked, 1000u);
    EXPECT_TRUE(offenders.empty()) << describe(offenders);
}

}  // namespace
