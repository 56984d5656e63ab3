// The emulator's public face: starting it over one of the host's link ends, stopping it, and
// sending unasked messages. The parts behind it are in emulator_impl.h.
#include <unistd.h>

#include <stdexcept>

#include "core/emulator_impl.h"
#include "quelt/msg.h"

namespace vemu {

// Without a tree, the emulator serves Tree::default_tree().
Emulator::Emulator() : impl_(std::make_unique<EmulatorImpl>(Tree::default_tree())) {}
Emulator::Emulator(const Tree& tree) : impl_(std::make_unique<EmulatorImpl>(tree)) {}

Emulator::~Emulator() {
    stop();
}

void Emulator::check_not_started() const {
    // The server thread is joinable only between start and stop, so an emulator can be started
    // again once stop has joined it.
    if (impl_->server.joinable()) throw std::logic_error("emulator already started");
}

uint16_t Emulator::start_tcp(uint16_t port, const std::string& bind) {
    check_not_started();
    uint16_t bound = 0;
    impl_->listen_fd = listen_tcp(port, bind, &bound);
    impl_->start(LinkKind::tcp);
    return bound;
}

void Emulator::start_tcp_client(uint16_t port, const std::string& host, int timeout_ms) {
    check_not_started();
    impl_->single_fd = connect_tcp(host, port, timeout_ms);
    impl_->start(LinkKind::tcp);
}

// The info file read and the connection each get the full timeout_ms, so the whole call can take
// up to about twice that.
uint16_t Emulator::start_tcp_client_from_infofile(const std::string& path, const std::string& host,
                                                  int timeout_ms) {
    uint16_t port = port_from_infofile(path, timeout_ms);
    start_tcp_client(port, host, timeout_ms);
    return port;
}

std::string Emulator::start_pty() {
    check_not_started();
    std::string slave;
    // The slave end stays open in pty_slave, and the returned name is the slave's path for the
    // host.
    impl_->single_fd = open_pty(&slave, &impl_->pty_slave);
    impl_->start(LinkKind::pty);
    return slave;
}

void Emulator::start_pcie(const std::string& path) {
    check_not_started();
    impl_->listen_fd = listen_pcie(path);
    impl_->pcie_path = path;
    impl_->start(LinkKind::pcie);
}

void Emulator::stop() {
    // Stop does nothing when the emulator is not running, so the destructor after an explicit stop
    // is a no-op.
    if (!impl_->server.joinable()) return;
    // Setting `stopping` and writing to wake_fd let the server thread leave its wait. writer_stop,
    // set under conn_mu with notify_all, wakes any writer waiting on conn_cv. The join comes
    // before the descriptors are closed, so the server thread never uses a closed one.
    impl_->stopping = true;
    uint64_t one = 1;
    (void)!::write(impl_->wake_fd, &one, sizeof one);
    {
        std::lock_guard lock(impl_->conn_mu);
        impl_->writer_stop = true;
        impl_->writer_stop_flag = true;
        impl_->conn_cv.notify_all();
    }
    impl_->server.join();
    impl_->tree.set_sender(nullptr);  // streaming sources stop before the link goes away
    // Each descriptor is reset to -1, so a later start or stop finds none open.
    for (int* fd : {&impl_->listen_fd, &impl_->single_fd, &impl_->pty_slave, &impl_->wake_fd,
                    &impl_->drop_fd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (!impl_->pcie_path.empty()) ::unlink(impl_->pcie_path.c_str());
    impl_->pcie_path.clear();
}

Tree& Emulator::tree() {
    return impl_->tree;
}
Knobs& Emulator::knobs() {
    return impl_->knobs;
}

bool Emulator::send(const Addr& addr, uint64_t header, const std::vector<uint64_t>& payload) {
    // An unasked message goes to the writer as a non-reply, and the result is enqueue's.
    return impl_->enqueue(frame(addr, header, payload), false);
}

bool Emulator::send_error(const Addr& addr, const std::string& text) {
    auto payload = text_payload(text);
    // The header carries the payload's word count, narrowed to uint16_t.
    return send(
        addr, quelt_header_create(QUELT_CMD_ERROR_MSG, 0, static_cast<uint16_t>(payload.size()), 0),
        payload);
}

bool Emulator::connected() const {
    std::lock_guard lock(impl_->conn_mu);
    return impl_->conn_fd >= 0;
}

bool Emulator::wait_connected(int timeout_ms) const {
    std::unique_lock lock(impl_->conn_mu);
    // Returns false if no connection is set within timeout_ms, and true as soon as conn_fd is
    // valid.
    return impl_->conn_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [&] { return impl_->conn_fd >= 0; });
}

unsigned Emulator::connections() const {
    std::lock_guard lock(impl_->conn_mu);
    return impl_->conn_count;
}

}  // namespace vemu
