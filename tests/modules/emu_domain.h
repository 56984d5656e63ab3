// A domain opened over the "tcp" backend against an in-process emulator on 127.0.0.1.
#ifndef TESTS_MODULES_EMU_DOMAIN_H
#define TESTS_MODULES_EMU_DOMAIN_H

#include <gtest/gtest.h>
#include <libconfig.h>

#include <memory>
#include <string>

#include "emu/client_models.h"
#include "emu/emulator.h"
#include "quelt/quelt.h"

namespace modtest {

// a[0] counts the ports and the ports follow from a[1]: Addr{1, 2} gives {2, 1, 2, 0, ...}, and
// Addr{} leaves a[0] = 0. The list must hold at most QUELT_ADDR_SIZE - 1 ports.
struct Addr {
    quelt_addr_t a[QUELT_ADDR_SIZE] = {0};
    Addr(std::initializer_list<uint8_t> ports) {
        for (uint8_t p : ports) a[++a[0]] = p;
    }
    operator const quelt_addr_t*() const { return a; }
};

// One host connection: an emulator serving `tree` and a domain connected to it.
class Link {
  public:
    explicit Link(const vemu::Tree& tree) : emu_(tree) {
        // Port 0 lets the emulator's listener take any free port; the port it returns goes into
        // the configuration.
        const uint16_t port = emu_.start_tcp(0);
        const std::string text =
            "backend = \"tcp\";\nbackends = { tcp = { ipaddr = \"127.0.0.1\"; "
            "port = " +
            std::to_string(port) + "; }; };\n";
        config_init(&config_);
        // ok_ stays false if either the parse or the open fails. The destructor still calls
        // quelt_close and config_destroy in both cases.
        ok_ = config_read_string(&config_, text.c_str()) == CONFIG_TRUE &&
              quelt_open_by_config_handle(&domain_, &config_) == E_QUELT_OK;
    }
    ~Link() {
        quelt_close(&domain_);
        config_destroy(&config_);
    }
    bool ok() const { return ok_; }
    quelt_domain* domain() { return domain_; }
    vemu::Emulator& emu() { return emu_; }
    // The identified module at `addr`, or null.
    quelt_module* module(const Addr& addr) {
        quelt_module* m = nullptr;
        // The lookup itself must succeed; m stays null when no record exists at addr.
        EXPECT_EQ(quelt_identify_by_address(domain_, addr, &m), E_QUELT_OK);
        return m;
    }

  private:
    vemu::Emulator emu_;
    config_t config_;
    quelt_domain* domain_ = nullptr;
    bool ok_ = false;
};

inline std::unique_ptr<Link> open_scanned(const vemu::Tree& tree) {
    auto link = std::make_unique<Link>(tree);
    EXPECT_TRUE(link->ok());
    // The scan runs only on a link that opened, and the link is returned either way so callers can
    // inspect it.
    if (link->ok()) {
        EXPECT_EQ(quelt_identify_scan(link->domain()), E_QUELT_OK);
    }
    return link;
}

}  // namespace modtest

#endif
