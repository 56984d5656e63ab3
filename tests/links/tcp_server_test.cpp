// The TCP server link: port choice, info file, one peer only, the peer restriction.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "links/link_rig.h"
#include "quelt/quelt.h"
#include "quelt_core/domain_fixture.h"

using namespace std::chrono_literals;
using testsupport::Addr;
using testsupport::Config;
using testsupport::hdr;

namespace {

// A socket on 127.0.0.x: bound to `port` (0: any) and listening, or connected to `port`.
struct Sock {
    // The socket is created when a Sock is built and closed by its destructor, so each port a test
    // holds is released at the end of its scope.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ~Sock() { ::close(fd); }
    // Returns false when bind fails, for example when the port is taken. Port 0 lets the kernel
    // pick one, which bound_port reads back.
    bool bind_to(const char* ip, uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, ip, &a.sin_addr);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    // getsockname reports the port actually bound, which is needed after binding to 0. ntohs
    // converts it from network order.
    uint16_t bound_port() const {
        sockaddr_in a{};
        socklen_t len = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    // Returns false when the connect fails, for example when nothing listens on that address and
    // port.
    bool connect_to(uint16_t port, const char* ip = "127.0.0.1") {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, ip, &a.sin_addr);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    // True when the host closed this connection (end of stream within the time).
    bool closed_by_host(int timeout_ms = 2000) {
        // Splits the milliseconds into seconds and microseconds: 2000 gives {2, 0}, 1500 gives {1,
        // 500000}.
        timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        char c;
        // recv returns 0 only at end of stream. A timeout, an error or a received byte all count
        // as not closed.
        return recv(fd, &c, 1, 0) == 0;
    }
};

// Returns the file's first line, or an empty string if the file cannot be read.
std::string read_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

class TcpServerLink : public ::testing::Test {
  protected:
    // Removes the info file even when the test never made one; the result of unlink is ignored.
    void TearDown() override {
        EXPECT_EQ(quelt_close(&domain_), E_QUELT_OK);
        ::unlink(info_.c_str());
    }
    // Listens on loopback unless `settings` name the address.
    quelt_status open(const std::string& settings) {
        // The search is purely textual: any mention of bind_ipaddr in settings suppresses the
        // loopback default.
        const std::string bind = settings.find("bind_ipaddr") == std::string::npos
                                     ? "bind_ipaddr = \"127.0.0.1\"; "
                                     : "";
        config_ =
            std::make_unique<Config>("backend = \"tcp_server\";\nbackends = { tcp_server = { " +
                                     bind + settings + " }; };\n");
        return quelt_open_by_config_handle(&domain_, config_->get());
    }
    // Parses what follows the last colon: "lab-host:40001" gives 40001. std::stoi throws when no
    // digits follow, for example when the info file is missing.
    uint16_t announced_port() {
        std::string line = read_line(info_);
        return static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
    }

    testsupport::LogCapture log_;
    std::unique_ptr<Config> config_;
    quelt_domain* domain_ = nullptr;
    std::string info_ = linktest::temp_path("info");
};

TEST_F(TcpServerLink, ScanSkipsTakenPortsAndAnnouncesTheBoundOne) {
    Sock a, b;
    a.bind_to("0.0.0.0", 32768);  // taken by us, or already by someone else: taken either way
    b.bind_to("0.0.0.0", 32769);
    ASSERT_EQ(open("infofile = \"" + info_ + "\";"), E_QUELT_OK);
    uint16_t port = announced_port();
    // With 32768 and 32769 both held, the bound port must lie above them.
    EXPECT_GT(port, 32769);
    // With no hostname configured, a placeholder stands in front of the port.
    EXPECT_EQ(read_line(info_), "<enter-dns-name-here>:" + std::to_string(port));
    EXPECT_EQ(log_.count_containing(
                  "Using dns-name and port: \"<dns-name>:" + std::to_string(port) + "\""),
              1u);
    // A successful connect shows that the announced port is the one listening.
    Sock peer;
    EXPECT_TRUE(peer.connect_to(port));
}

TEST_F(TcpServerLink, HostnameGoesIntoTheInfoFile) {
    // A configured hostname replaces the placeholder.
    ASSERT_EQ(open("hostname = \"lab-host\"; infofile = \"" + info_ + "\";"), E_QUELT_OK);
    EXPECT_EQ(read_line(info_), "lab-host:" + std::to_string(announced_port()));
}

TEST_F(TcpServerLink, ConfiguredPortInUseFailsTheOpen) {
    Sock taken;
    // Port 0 obtains a free port, which this socket then holds. Configuring that same port
    // explicitly must make the open fail.
    ASSERT_TRUE(taken.bind_to("127.0.0.1", 0));
    EXPECT_EQ(open("port = " + std::to_string(taken.bound_port()) + ";"),
              E_QUELT_BACKEND_OPEN_FAILED);
}

TEST_F(TcpServerLink, ReadWaitsForThePeerAndASecondPeerIsRefused) {
    ASSERT_EQ(open("infofile = \"" + info_ + "\";"), E_QUELT_OK);
    std::this_thread::sleep_for(300ms);  // the receive thread waits for a peer meanwhile
    vemu::Emulator emu;
    // The emulator finds the port by reading the info file, then connects as the peer.
    emu.start_tcp_client_from_infofile(info_);
    quelt_msg request = hdr(QUELT_CMD_IDENTIFY, 0), answer[8];
    const Addr user{1, 0};
    ASSERT_EQ(quelt_write(domain_, user, &request), E_QUELT_OK);
    // A full request and answer round trip shows the accepted peer is wired to the domain.
    ASSERT_EQ(quelt_read_timeout(domain_, user, answer, 8, 5000), E_QUELT_OK);
    EXPECT_EQ(log_.count_containing("Accepted peer \"127.0.0.1:"), 1u);
    Sock second;
    EXPECT_FALSE(second.connect_to(announced_port()));  // nothing listens any more
}

TEST_F(TcpServerLink, PeerRestrictionRefusesOtherAddresses) {
    ASSERT_EQ(open("infofile = \"" + info_ + "\"; peer_ipaddr = \"127.0.0.2\";"), E_QUELT_OK);
    Sock stranger;
    ASSERT_TRUE(stranger.connect_to(announced_port()));
    // The connect itself succeeds; the refusal shows only as the host closing the connection
    // afterwards.
    EXPECT_TRUE(stranger.closed_by_host());
    Sock allowed;
    // Binding the source address before connecting makes the peer appear as 127.0.0.2. Port 0
    // leaves the source port to the kernel.
    ASSERT_TRUE(allowed.bind_to("127.0.0.2", 0));
    ASSERT_TRUE(allowed.connect_to(announced_port()));
    quelt_msg request = hdr(QUELT_CMD_IDENTIFY, 0);
    ASSERT_EQ(quelt_write(domain_, Addr{1, 0}, &request), E_QUELT_OK);
    uint64_t words[3];
    // MSG_WAITALL waits until all 24 bytes have arrived, so a partial delivery fails the check.
    EXPECT_EQ(recv(allowed.fd, words, sizeof(words), MSG_WAITALL), ssize_t(sizeof(words)));
}

TEST_F(TcpServerLink, MalformedPeerRestrictionFailsTheOpen) {
    // A name instead of a dotted address is rejected at open.
    EXPECT_EQ(open("peer_ipaddr = \"lab-host\";"), E_QUELT_BACKEND_OPEN_FAILED);
}

TEST_F(TcpServerLink, CloseWithoutAPeerReleasesThePort) {
    ASSERT_EQ(open("infofile = \"" + info_ + "\";"), E_QUELT_OK);
    uint16_t port = announced_port();
    // Closing while still waiting for a peer must free the listening port, so it can be bound
    // again.
    ASSERT_EQ(quelt_close(&domain_), E_QUELT_OK);
    Sock again;
    EXPECT_TRUE(again.bind_to("127.0.0.1", port));
}

// The hardware connects to the host from the network, so the listener takes every interface
// unless bind_ipaddr narrows it. Seen without listening there: a port held on 127.0.0.2 clashes
// only with a listener on every interface.
TEST_F(TcpServerLink, ListensOnEveryInterfaceUnlessNarrowed) {
    Sock holder;
    ASSERT_TRUE(holder.bind_to("127.0.0.2", 0));
    const std::string port = "port = " + std::to_string(holder.bound_port()) + "; ";
    config_ = std::make_unique<Config>("backend = \"tcp_server\";\nbackends = { tcp_server = { " +
                                       port + " }; };\n");
    // This configuration is built by hand, so open() cannot add bind_ipaddr. Listening on every
    // interface then clashes with the holder.
    EXPECT_EQ(quelt_open_by_config_handle(&domain_, config_->get()), E_QUELT_BACKEND_OPEN_FAILED);
    ASSERT_EQ(open(port + "infofile = \"" + info_ + "\";"), E_QUELT_OK);
    EXPECT_EQ(announced_port(), holder.bound_port());
    Sock elsewhere;
    EXPECT_FALSE(elsewhere.connect_to(announced_port(), "127.0.0.2"));
}

}  // namespace
