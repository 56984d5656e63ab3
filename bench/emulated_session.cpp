// The emulated system of the benchmarks.
#include "emulated_session.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

// Prints to stderr and calls std::exit, so automatic objects such as an EmulatedSession under
// construction are not destroyed; every failure path in the benchmarks ends here.
void fail(const char* what) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
}

EmulatedSession::EmulatedSession(const vemu::Tree& tree, const std::string& extra_config)
    : emu_(tree) {
    emu_.keep_raw_words(0);
    // The port the emulator's TCP listener returns is written into the settings below, so the
    // domain connects to this emulator and no other.
    const uint16_t port = emu_.start_tcp(0);
    config_init(&config_);
    const std::string text = "backend = \"tcp\"; backends = { tcp = { ipaddr = \"127.0.0.1\"; " +
                             std::string("port = ") + std::to_string(port) + "; }; };" +
                             extra_config;
    // The || chain stops at the first failure: the domain is opened only from text that parsed,
    // and the scan runs only on an opened domain.
    if (config_read_string(&config_, text.c_str()) != CONFIG_TRUE ||
        quelt_open_by_config_handle(&domain_, &config_) != E_QUELT_OK ||
        quelt_identify_scan(domain_) != E_QUELT_OK)
        fail("opening the emulated system");
}

EmulatedSession::~EmulatedSession() {
    // Teardown reverses construction: the domain is closed before the configuration it was opened
    // from is destroyed, and both before the emulator stops.
    quelt_close(&domain_);
    config_destroy(&config_);
    emu_.stop();
}

quelt_module* EmulatedSession::module(std::initializer_list<uint8_t> ports) const {
    // addr[0] holds the number of levels and the ports follow from addr[1]; for {1, 0} the address
    // is {2, 1, 0}, the rest zero.
    quelt_addr_t addr[QUELT_ADDR_SIZE] = {static_cast<quelt_addr_t>(ports.size())};
    size_t i = 0;
    for (uint8_t p : ports) addr[++i] = p;
    quelt_module* m = nullptr;
    if (quelt_identify_by_address(domain_, addr, &m) != E_QUELT_OK || m == nullptr)
        fail("finding the benchmark's module");
    return m;
}

}  // namespace bench
