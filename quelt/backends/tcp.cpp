// The "tcp" backend: the host connects as a TCP client; words travel as a plain byte stream.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "backends/services.h"
#include "backends/socket_io.h"
#include "backends/stream_backends.h"
#include "core/domain_internal.h"
#include "core/log_internal.h"
#include "quelt/status.h"

namespace {
// Used when the configuration does not set backends.tcp.ipaddr.
constexpr const char* kDefaultHost = "127.0.0.1";
constexpr const char* kOpen = "quelt_backend_tcp_open";
constexpr int kDefaultPort = 53533;

// Per-domain state from quelt_backend_internals_malloc. socket stays -1 and reader stays null
// until an address connects. The close deletes the reader and closes the socket.
struct TcpInternals {
    const char* host;  // points into the domain's configuration
    uint16_t port;
    int socket;
    quelt::SocketReader* reader;
};

TcpInternals* internals(quelt_domain* d) {
    return static_cast<TcpInternals*>(quelt_backend_get_internals(d));
}

// Defaults are set first, so a key missing from the configuration, or a missing configuration,
// keeps its default. The port is read as an int and narrowed to 16 bits.
void read_settings(quelt_domain* d, TcpInternals* in) {
    in->host = kDefaultHost;
    int port = kDefaultPort;
    config_t* config = quelt_domain_config(d);
    if (config) {
        config_lookup_string(config, "backends.tcp.ipaddr", &in->host);
        config_lookup_int(config, "backends.tcp.port", &port);
    }
    in->port = static_cast<uint16_t>(port);
}

// Connects one resolved address; -1 after logging the first step that failed.
int connect_one(const addrinfo* ai) {
    // The open's hints ask for IPv4 stream addresses only, so an AF_INET socket fits every address
    // handed in.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // When an option cannot be set, the socket is still closed below and -1 is returned, so the
    // open moves on to the next address.
    if (!quelt::socket_set_link_options(fd, kOpen)) {
        // the option's WARNING is out
    } else if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
        return fd;
    } else {
        // errno is saved before the flag check and the log call, either of which may overwrite it.
        int err = errno;
        if (quelt_get_debug_flags() & QUELT_DEBUG_BACKEND)
            QUELT_SAY(QUELT_LEVEL_WARNING,
                      "WARNING : %s(): failed to open TCP socket - connect(): %s - %d.\n", kOpen,
                      quelt::system_error_text(err), err);
    }
    ::close(fd);
    return -1;
}
}  // namespace

extern "C" {

quelt_status quelt_backend_tcp_open(quelt_domain* d) {
    if (quelt_status s = quelt_backend_internals_malloc(d, sizeof(TcpInternals)); s != E_QUELT_OK) {
        QLOG_ERROR("failed to allocate memory for internal backend data\n");
        return s;
    }
    TcpInternals* in = internals(d);
    in->socket = -1;
    in->reader = nullptr;
    read_settings(d, in);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "Connecting to %s;%u ...\n", in->host, in->port);
    quelt_domain_set_read_thread_stoppable(d, true);
    char port_text[16];
    // getaddrinfo takes the service as text. 16 bytes hold any 16-bit port, e.g. "53533".
    std::snprintf(port_text, sizeof(port_text), "%u", in->port);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A host that is neither IPv4 text nor a resolvable name fails here. The internals are freed
    // first, so nothing of the half-done open remains.
    if (int rc = getaddrinfo(in->host, port_text, &hints, &found); rc != 0) {
        QLOG_ERROR(
            "failed to open TCP socket - %s:%s doesn't look like <IP|name>:<port> : "
            "getaddrinfo(): %s\n",
            in->host, port_text, gai_strerror(rc));
        quelt_backend_internals_free(d);
        return E_QUELT_BACKEND_OPEN_FAILED;
    }
    // Addresses are tried in resolver order, and the loop stops at the first that connects. Each
    // failed try has already closed its own socket.
    for (addrinfo* ai = found; ai != nullptr && in->socket < 0; ai = ai->ai_next)
        in->socket = connect_one(ai);
    freeaddrinfo(found);
    if (in->socket < 0) {
        QLOG_ERROR("... finished with E_QUELT_BACKEND_OPEN_FAILED\n");
        quelt_backend_internals_free(d);
        return E_QUELT_BACKEND_OPEN_FAILED;
    }
    // may_block is set because the socket blocks, bounded by the 250 ms receive time-out from
    // socket_set_link_options.
    in->reader = new quelt::SocketReader();
    in->reader->fd = in->socket;
    in->reader->may_block = true;
    QLOG_INFO(QUELT_DEBUG_BACKEND, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}

quelt_status quelt_backend_tcp_read(quelt_domain* d, quelt_msg* buffer, uint32_t* count) {
    // Reads go through the reader, which keeps read-ahead bytes between calls.
    return quelt::socket_read_words(d, internals(d)->reader, buffer, count, __func__);
}

quelt_status quelt_backend_tcp_write(quelt_domain* d, const quelt_msg* words, uint32_t count) {
    // Writes use the bare descriptor. Passing the domain enables the debug word dump.
    return quelt::socket_write_words(d, internals(d)->socket, words, count, __func__);
}

quelt_status quelt_backend_tcp_close(quelt_domain* d) {
    QLOG_INFO(QUELT_DEBUG_BACKEND, "called ...\n");
    TcpInternals* in = internals(d);
    if (in == nullptr) return E_QUELT_OK;
    if (in->socket >= 0) ::close(in->socket);
    in->socket = -1;
    delete in->reader;
    // A failed free is only logged, and the close still reports OK.
    if (quelt_backend_internals_free(d) != E_QUELT_OK)
        QLOG_ERROR("failed to free backend internal memory!\n");
    return E_QUELT_OK;
}

quelt_status quelt_backend_tcp_register(quelt_domain* d) {
    // Value-initialised, so every entry not assigned below stays null.
    quelt_backend backend{};
    backend.name = const_cast<char*>("tcp");
    backend.open = quelt_backend_tcp_open;
    backend.read = quelt_backend_tcp_read;
    backend.write = quelt_backend_tcp_write;
    backend.close = quelt_backend_tcp_close;
    backend.timestamp = quelt_backend_generic_timestamp;
    backend.usleep = quelt_backend_generic_usleep;
    return quelt_backend_register(d, &backend);
}
}
