// An emulated system for the benchmarks: the emulator serving a module tree on 127.0.0.1 and a
// domain opened on it over TCP, its modules identified.
#ifndef BENCH_EMULATED_SESSION_H
#define BENCH_EMULATED_SESSION_H

#include <libconfig.h>

#include <initializer_list>
#include <string>

#include "emu/emulator.h"
#include "quelt/quelt.h"

namespace bench {

class EmulatedSession {
  public:
    // Serves `tree` and opens a domain on it with `extra_config` added to the TCP settings (an
    // encryption section, say), then scans the modules. The emulator keeps no copy of the raw
    // link words: the figures are the link, not its record. A failure ends the process.
    explicit EmulatedSession(const vemu::Tree& tree = vemu::Tree::default_tree(),
                             const std::string& extra_config = "");
    ~EmulatedSession();
    EmulatedSession(const EmulatedSession&) = delete;
    EmulatedSession& operator=(const EmulatedSession&) = delete;

    vemu::Emulator& emu() { return emu_; }
    quelt_domain* domain() const { return domain_; }
    // The identified module at the address of `ports`; a missing one ends the process.
    quelt_module* module(std::initializer_list<uint8_t> ports) const;

  private:
    vemu::Emulator emu_;
    config_t config_;
    quelt_domain* domain_ = nullptr;
};

// Prints "<what> failed" and ends the process.
[[noreturn]] void fail(const char* what);

}  // namespace bench

#endif
