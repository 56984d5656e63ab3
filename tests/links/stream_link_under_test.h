// The TCP and serial links with the domain's read replaced by a test's own, and the far end of
// each link as raw bytes: a RawPeer for TCP, a pseudo-terminal's master side for serial.
#ifndef TESTS_LINKS_STREAM_LINK_UNDER_TEST_H
#define TESTS_LINKS_STREAM_LINK_UNDER_TEST_H

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "backends/stream_backends.h"
#include "quelt/quelt.h"
#include "quelt_core/domain_fixture.h"
#include "support/raw_peer.h"

namespace linktest {

using ReadFn = quelt_status (*)(quelt_domain*, quelt_msg*, uint32_t*);

// Registers `name`: the link's own open, write and close with `read` in place of its read.
inline void register_link_with_read(const char* name, quelt_status (*open)(quelt_domain*),
                                    ReadFn read,
                                    quelt_status (*write)(quelt_domain*, const quelt_msg*,
                                                          uint32_t),
                                    quelt_status (*close)(quelt_domain*)) {
    quelt_backend b{};
    b.name = const_cast<char*>(name);
    b.open = open;
    b.read = read;
    b.write = write;
    b.close = close;
    b.timestamp = quelt_backend_generic_timestamp;
    b.usleep = quelt_backend_generic_usleep;
    ASSERT_EQ(quelt_backend_register_global(&b), E_QUELT_OK);
}

// Backend names of a TCP and a serial link with a test's own read.
struct LinkNames {
    const char* tcp;
    const char* serial;
};

// Registers both links of `names`, reading through `tcp_read` and `serial_read`.
inline void register_stream_links(LinkNames names, ReadFn tcp_read, ReadFn serial_read) {
    register_link_with_read(names.tcp, quelt_backend_tcp_open, tcp_read, quelt_backend_tcp_write,
                            quelt_backend_tcp_close);
    register_link_with_read(names.serial, quelt_backend_serial_open, serial_read,
                            quelt_backend_serial_write, quelt_backend_serial_close);
}

// A domain over the TCP or the serial link of `names` ("tcp" or "serial") and the raw far end
// of that link.
class StreamLink {
  public:
    StreamLink(LinkNames names, const std::string& link) : tcp_(link == "tcp") {
        std::string config;
        if (tcp_) {
            config = "backend = \"" + std::string(names.tcp) +
                     "\";\nbackends = { tcp = { ipaddr = " + "\"127.0.0.1\"; port = " +
                     std::to_string(peer_.port()) + "; }; };\n";
        } else {
            termios raw{};
            cfmakeraw(&raw);
            char name[256] = {};
            EXPECT_EQ(openpty(&master_, &slave_, name, &raw, nullptr), 0);
            config = "backend = \"" + std::string(names.serial) +
                     "\";\nbackends = { serial = { device = \"" + std::string(name) +
                     "\"; use_rtscts = \"no\"; }; };\n";
        }
        config_ = std::make_unique<testsupport::Config>(config);
        EXPECT_EQ(quelt_open_by_config_handle(&domain_, config_->get()), E_QUELT_OK);
        if (tcp_) {
            EXPECT_TRUE(peer_.accept_host());
        }
    }
    ~StreamLink() {
        EXPECT_EQ(quelt_close(&domain_), E_QUELT_OK);
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    StreamLink(const StreamLink&) = delete;
    StreamLink& operator=(const StreamLink&) = delete;

    quelt_domain* domain() const { return domain_; }

    // Puts bytes on the far end of the link.
    void send(const void* bytes, size_t n) {
        if (tcp_) {
            peer_.send_bytes(static_cast<const char*>(bytes), n);
            return;
        }
        ASSERT_EQ(::write(master_, bytes, n), static_cast<ssize_t>(n));
    }

    // The stop request of a close, as the backend sees it.
    void fire_wake() {
        uint64_t v = 1;
        ASSERT_EQ(::write(quelt_domain_wake_fd(domain_), &v, sizeof(v)),
                  static_cast<ssize_t>(sizeof(v)));
    }

  private:
    bool tcp_;
    testsupport::RawPeer peer_;
    int master_ = -1, slave_ = -1;
    std::unique_ptr<testsupport::Config> config_;
    quelt_domain* domain_ = nullptr;
};

}  // namespace linktest

#endif
