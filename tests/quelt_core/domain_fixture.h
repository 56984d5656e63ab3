// A domain opened over the "tcp" backend against a raw peer on 127.0.0.1.
#ifndef TESTS_QUELT_CORE_DOMAIN_FIXTURE_H
#define TESTS_QUELT_CORE_DOMAIN_FIXTURE_H

#include <gtest/gtest.h>
#include <libconfig.h>

#include <string>
#include <vector>

#include "quelt/quelt.h"
#include "support/log_capture.h"
#include "support/raw_peer.h"

namespace testsupport {

// Builds a libconfig configuration from text.
class Config {
  public:
    // Owns a libconfig config_t: the constructor parses the text and the destructor destroys it. A
    // handle from get() is only valid while this object lives. ok() reports whether the text
    // parsed.
    explicit Config(const std::string& text) {
        config_init(&config_);
        ok_ = config_read_string(&config_, text.c_str()) == CONFIG_TRUE;
    }
    ~Config() { config_destroy(&config_); }
    config_t* get() { return &config_; }
    bool ok() const { return ok_; }

  private:
    config_t config_;
    bool ok_;
};

inline std::string tcp_config(uint16_t port, const std::string& extra = "") {
    return "backend = \"tcp\";\nbackends = { tcp = { ipaddr = \"127.0.0.1\"; port = " +
           std::to_string(port) + "; }; };\n" + extra;
}

// Takes the arguments in (cmd, length) order with param and tag defaulting to 0, then passes them
// on in quelt_header_create's (cmd, param, length, tag) order.
inline quelt_msg hdr(uint8_t cmd, uint16_t len, uint8_t param = 0, uint16_t tag = 0) {
    return quelt_header_create(cmd, param, len, tag);
}

// A message from `ports` as the hardware sends it: routing headers, header, payload.
inline std::vector<quelt_msg> routed(const std::vector<uint8_t>& ports, quelt_msg header,
                                     const std::vector<quelt_msg>& payload = {}) {
    std::vector<quelt_msg> w;
    uint16_t len = quelt_header_get_length(&header);
    uint16_t tag = quelt_header_get_tag(&header);
    // Routing header i carries len + ports.size() - i. For ports {1, 2} and a header of length 3
    // that is 5, then 4, matching the link layout. Every routing header copies the inner header's
    // tag.
    for (size_t i = 0; i < ports.size(); ++i)
        w.push_back(
            quelt_header_create(4, ports[i], static_cast<uint16_t>(len + ports.size() - i), tag));
    w.push_back(header);
    w.insert(w.end(), payload.begin(), payload.end());
    return w;
}

// Stores each port at a[++a[0]], so a[0] ends as the depth: Addr{1, 2} holds {2, 1, 2} and Addr{}
// is the root. The conversion lets an Addr be passed wherever the API takes a const quelt_addr_t*.
struct Addr {
    quelt_addr_t a[QUELT_ADDR_SIZE] = {0};
    Addr(std::initializer_list<uint8_t> ports) {
        for (uint8_t p : ports) a[++a[0]] = p;
    }
    operator const quelt_addr_t*() const { return a; }
};

class DomainTest : public ::testing::Test {
  protected:
    // The open comes before accept_host, because the peer accepts the connection that the open
    // makes. config_ is a member, so the parsed configuration outlives this call. A failed ASSERT
    // returns from this helper only, not from the calling test.
    void open(const std::string& extra = "") {
        config_ = std::make_unique<Config>(tcp_config(peer_.port(), extra));
        ASSERT_TRUE(config_->ok());
        ASSERT_EQ(quelt_open_by_config_handle(&domain_, config_->get()), E_QUELT_OK);
        ASSERT_TRUE(peer_.accept_host());
    }
    // Runs even when the test already closed the domain, relying on quelt_close accepting a null
    // handle. The debug word is reset because it is global and survives across domains.
    void TearDown() override {
        EXPECT_EQ(quelt_close(&domain_), E_QUELT_OK);
        quelt_set_debug_flags(0);
    }

    RawPeer peer_;
    LogCapture log_;
    std::unique_ptr<Config> config_;
    quelt_domain* domain_ = nullptr;
};

}  // namespace testsupport

#endif
