// One host link against the emulator's end of it: the configuration that opens the host's
// backend, and the order in which the two sides come up (the host's TCP server listens first
// and the emulator connects to it; every other link end exists before the host opens).
#ifndef TESTS_LINKS_LINK_RIG_H
#define TESTS_LINKS_LINK_RIG_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "emu/emulator.h"

namespace linktest {

enum class Link { tcp, tcp_server, serial, pcie };

inline const char* link_name(Link l) {
    switch (l) {
        case Link::tcp:
            return "tcp";
        case Link::tcp_server:
            return "tcp_server";
        case Link::serial:
            return "serial";
        case Link::pcie:
            return "pcie";
    }
    return "?";
}

// A file name unique to this process and test, under the temporary directory.
inline std::string temp_path(const std::string& stem) {
    static int counter = 0;
    return "/tmp/links_" + stem + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

class LinkRig {
  public:
    explicit LinkRig(Link link) : link_(link), emu_(std::make_unique<vemu::Emulator>()) {}
    ~LinkRig() {
        emu_->stop();
        if (blocker_ >= 0) ::close(blocker_);
        if (!infofile_.empty()) ::unlink(infofile_.c_str());
    }

    Link link() const { return link_; }
    vemu::Emulator& emu() { return *emu_; }

    // Brings up the emulator's end where it must exist first; returns the host configuration.
    std::string before_open() {
        std::string head =
            "backend = \"" + std::string(link_name(link_)) + "\";\n" + debug_setting();
        switch (link_) {
            case Link::tcp:
                return head + "backends = { tcp = { port = " + std::to_string(emu_->start_tcp()) +
                       "; }; };\n";
            case Link::tcp_server:
                infofile_ = temp_path("info");
                return head +
                       "backends = { tcp_server = { bind_ipaddr = \"127.0.0.1\"; infofile = \"" +
                       infofile_ + "\"; }; };\n";
            case Link::serial:
                return head + "backends = { serial = { device = \"" + emu_->start_pty() +
                       "\"; use_rtscts = \"no\"; }; };\n";
            case Link::pcie: {
                std::string path = temp_path("pcie");
                emu_->start_pcie(path);
                return head + "backends = { pcie = { device = \"" + path + "\"; }; };\n";
            }
        }
        return head;
    }

    // Brings up the emulator's end where the host must be there first.
    void after_open() {
        if (link_ == Link::tcp_server) emu_->start_tcp_client_from_infofile(infofile_);
    }

    // A configuration whose open finds nobody at the other end.
    std::string refused_config() const {
        std::string head = "backend = \"" + std::string(link_name(link_)) + "\";\n";
        switch (link_) {
            case Link::tcp:
                return head + "backends = { tcp = { port = 1; }; };\n";
            case Link::tcp_server:
                return head + "backends = { tcp_server = { bind_ipaddr = \"127.0.0.1\"; port = " +
                       std::to_string(port_in_use()) + "; }; };\n";
            case Link::serial:
                return head + "backends = { serial = { device = \"/dev/nonexistent_tty\"; }; };\n";
            case Link::pcie:
                return head + "backends = { pcie = { device = \"" + temp_path("nobody") +
                       "\"; }; };\n";
        }
        return head;
    }

  private:
    // LINK_SUITE_DEBUG (a number) turns on the transport's debug word for every link opened, so
    // that a run of the suite shows every line the links can say.
    static std::string debug_setting() {
        const char* word = std::getenv("LINK_SUITE_DEBUG");
        return word ? std::string("debug = ") + word + ";\n" : std::string();
    }
    // A port that a socket of the rig holds, so the host cannot bind it.
    uint16_t port_in_use() const {
        blocker_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(blocker_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(blocker_, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }

    mutable int blocker_ = -1;
    Link link_;
    std::unique_ptr<vemu::Emulator> emu_;
    std::string infofile_;
};

}  // namespace linktest

#endif
