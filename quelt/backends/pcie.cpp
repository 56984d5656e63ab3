// The "pcie" backend: words through the PCIe bridge's driver. Each read request takes one
// completion of the driver, which must hold whole words; the write path collects bursts of
// messages for this backend and commits them in one write.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "backends/fd_wait.h"
#include "backends/link_helpers.h"
#include "backends/pcie_device.h"
#include "core/log_internal.h"
#include "quelt/backend.h"
#include "quelt/domain.h"
#include "quelt/status.h"

namespace {
constexpr const char* kDefaultDevice = "/dev/pcie_phy";
// How long one read waits for a completion. After this, the read returns zero words so the caller
// can look at its deadline and at stop requests.
constexpr int kReadPollMs = 250;
constexpr int kWriteStallMs = 5000;

// Per-domain record held in the registry slot. ahead keeps the unread tail of the last completion,
// so the next read is served from it without a system call.
struct PcieInternals {
    quelt::PcieDevice dev;
    quelt::ReadAhead ahead;  // the rest of a completion larger than the words asked for
};

PcieInternals* internals(quelt_domain* d) {
    return quelt::get_internals<PcieInternals>(d);
}

// The driver's status for a card that the user reset (a stand-in socket reports it as a reset
// connection).
bool is_card_reset(int err) {
    // Both codes map to E_QUELT_BACKEND_RESET in read_failed; any other error is a plain read
    // failure.
    return err == ECONNRESET || err == ENETRESET;
}

quelt_status read_failed(int err) {
#define QLOG_FUNCTION_NAME "quelt_backend_pcie_read"
    QUELT_SAY(QUELT_LEVEL_ERROR, "ERROR   : %s(): Read from PCIe device failed - error code %d\n",
              QLOG_FUNCTION_NAME, err);
    return is_card_reset(err) ? E_QUELT_BACKEND_RESET : E_QUELT_BACKEND_READ_FAILED;
#undef QLOG_FUNCTION_NAME
}

// One completion into `out` (at most `size` bytes). Returns its byte count, 0 for none, or -1
// with *status set.
ssize_t read_completion(PcieInternals* in, char* out, size_t size, quelt_status* status) {
    ssize_t r;
    do {
        // On the socket, MSG_TRUNC makes recv return the whole record's length even when it
        // exceeds size, and the size check below turns that into EMSGSIZE.
        r = in->dev.is_socket ? recv(in->dev.fd, out, size, MSG_TRUNC)
                              : ::read(in->dev.fd, out, size);
    } while (r < 0 && errno == EINTR);
    // EAGAIN means no completion after all, and the caller sees zero bytes rather than an error.
    if (r < 0 && errno == EAGAIN) return 0;
    if (r < 0) {
        *status = read_failed(errno);
        return -1;
    }
    // A completion larger than the buffer would lose its tail and break the word framing, so it
    // fails the read.
    if (static_cast<size_t>(r) > size) {
        *status = read_failed(EMSGSIZE);
        return -1;
    }
    // A zero-byte receive on the socket counts as an error only when pcie_peer_gone reports the
    // peer gone; otherwise it is an empty completion.
    if (r == 0 && in->dev.is_socket && quelt::pcie_peer_gone(in->dev)) {
        // The stand-in went away: no completion will ever come again.
        *status = read_failed(EPIPE);
        return -1;
    }
    return r;
}

// Waits for the next completion (0 bytes after the idle poll or a stop request) and hands out
// up to `want` bytes of it; the rest stays read ahead.
quelt_status next_completion(quelt_domain* d, PcieInternals* in, char* out, size_t want,
                             size_t* got) {
#define QLOG_FUNCTION_NAME "quelt_backend_pcie_read"
    // Polls the device together with the domain's wake descriptor, so a stop request ends this
    // call without waiting for a completion.
    quelt::FdWait w = quelt::wait_fd_readable(in->dev.fd, quelt_domain_wake_fd(d), kReadPollMs);
    if (w == quelt::FdWait::error || w == quelt::FdWait::hangup)
        return read_failed(w == quelt::FdWait::hangup ? EPIPE : errno);
    quelt_status s = E_QUELT_OK;
    ssize_t r = 0;
    // Requests of at least 64 KiB read straight into the caller's buffer. Smaller ones read the
    // completion into ahead and keep the surplus: for want = 80 and a 200-byte completion, 80
    // bytes go out and 120 stay buffered. On timeout or wake, r stays 0 and the read returns zero
    // words with E_QUELT_OK.
    bool direct = want >= quelt::ReadAhead::kSize;
    if (w == quelt::FdWait::ready) {
        r = read_completion(in, direct ? out : in->ahead.bytes,
                            direct ? want : quelt::ReadAhead::kSize, &s);
        if (r < 0) return s;
    }
    if (quelt_get_debug_flags() & QUELT_DEBUG_BACKEND)
        QUELT_SAY(QUELT_LEVEL_INFO, "INFO    : %s(): read(pcie) delivered %llx bytes.\n",
                  QLOG_FUNCTION_NAME, static_cast<unsigned long long>(r));
    // Completions must hold whole 8-byte words. A partial word is not kept for later; the read
    // fails.
    if (r % 8 != 0) {
        QUELT_SAY(QUELT_LEVEL_ERROR,
                  "ERROR   : %s(): Unaligned read from PCIe device due to alignment error\n",
                  QLOG_FUNCTION_NAME);
        return E_QUELT_BACKEND_READ_FAILED;
    }
    if (direct) {
        *got = static_cast<size_t>(r);
    } else {
        in->ahead.fill(static_cast<size_t>(r));
        *got = in->ahead.take(out, want);
    }
    return E_QUELT_OK;
#undef QLOG_FUNCTION_NAME
}

// Loops until every byte is taken. On the socket path each send is capped at kPcieRecordBytes.
quelt_status write_all(PcieInternals* in, const char* bytes, size_t want) {
#define QLOG_FUNCTION_NAME "quelt_backend_pcie_write"
    size_t sent = 0;
    while (sent < want) {
        size_t chunk = want - sent;
        if (in->dev.is_socket) chunk = std::min(chunk, quelt::kPcieRecordBytes);
        ssize_t r = in->dev.is_socket ? send(in->dev.fd, bytes + sent, chunk, MSG_NOSIGNAL)
                                      : ::write(in->dev.fd, bytes + sent, chunk);
        int err = errno;
        // A count that is not a multiple of 8 would split a word, so the whole write fails.
        if (r > 0 && r % 8 != 0) {
            QUELT_SAY(QUELT_LEVEL_ERROR,
                      "ERROR   : %s(): Unaligned write to PCIe device - error code %d\n",
                      QLOG_FUNCTION_NAME, 0);
            return E_QUELT_BACKEND_WRITE_FAILED;
        }
        if (r > 0) {
            sent += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && err == EINTR) continue;
        // When the device is full, the write waits up to kWriteStallMs for room and retries. A
        // wait that does not end ready, or a return of 0, is logged as ETIMEDOUT and fails the
        // write.
        if (r < 0 && err == EAGAIN &&
            quelt::wait_fd_writable(in->dev.fd, kWriteStallMs) == quelt::FdWait::ready)
            continue;
        QUELT_SAY(QUELT_LEVEL_ERROR,
                  "ERROR   : %s(): Write to PCIe device failed - error code %d\n",
                  QLOG_FUNCTION_NAME, r < 0 && err != EAGAIN ? err : ETIMEDOUT);
        return E_QUELT_BACKEND_WRITE_FAILED;
    }
    return E_QUELT_OK;
#undef QLOG_FUNCTION_NAME
}
}  // namespace

extern "C" {

quelt_status quelt_backend_pcie_open(quelt_domain* d) {
    const char* device = kDefaultDevice;
    // The lookup's result is ignored, so device keeps the default path unless backends.pcie.device
    // is set.
    if (config_t* config = quelt_domain_config(d))
        config_lookup_string(config, "backends.pcie.device", &device);
    if (!quelt::pcie_name_acceptable(device)) {
        QLOG_ERROR("failed to map device name\n");
        return E_QUELT_BACKEND_OPEN_FAILED;
    }
    QLOG_INFO(QUELT_DEBUG_BACKEND, "called, using device %s\n", device);
    PcieInternals* in = nullptr;
    if (quelt_status s = quelt::create_internals(d, __func__, &in); s != E_QUELT_OK) return s;
    // Reads become stoppable through the wake descriptor that next_completion polls beside the
    // device.
    quelt_domain_set_read_thread_stoppable(d, true);
    // pcie_device_open returns an error number. On failure, the internals created above are
    // destroyed so no slot is left behind.
    if (int err = quelt::pcie_device_open(device, &in->dev); err != 0) {
        QLOG_ERROR("failed to open PCIe device - status is %d - errno is %d\n", -1, err);
        quelt::destroy_internals<PcieInternals>(d, __func__);
        return E_QUELT_BACKEND_OPEN_FAILED;
    }
    QLOG_INFO(QUELT_DEBUG_BACKEND, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}

quelt_status quelt_backend_pcie_read(quelt_domain* d, quelt_msg* buffer, uint32_t* count) {
    PcieInternals* in = internals(d);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "called, %d words of buffer size ...\n",
              static_cast<int>(*count));
    auto* out = reinterpret_cast<char*>(buffer);
    size_t want = size_t{*count} * sizeof(quelt_msg);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "read(pcie) called to read a maximum of %llx bytes.\n",
              static_cast<unsigned long long>(want));
    // Bytes left from an earlier completion are served first, without waiting. A new completion is
    // fetched only when none are left, so one read never mixes two completions.
    size_t got = in->ahead.take(out, want);
    if (got == 0) {
        quelt_status s = next_completion(d, in, out, want, &got);
        if (s != E_QUELT_OK) return s;
    }
    *count = static_cast<uint32_t>(got / sizeof(quelt_msg));
    quelt::dump_words(__func__, "reading", buffer, *count);
    QLOG_INFO(QUELT_DEBUG_BACKEND, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}

quelt_status quelt_backend_pcie_write(quelt_domain* d, const quelt_msg* words, uint32_t count) {
    QLOG_INFO(QUELT_DEBUG_BACKEND, "called, %d words to write ...\n", static_cast<int>(count));
    quelt::dump_words(__func__, "writing", words, count);
    // A count of zero skips the write loop and succeeds.
    quelt_status s = write_all(internals(d), reinterpret_cast<const char*>(words),
                               size_t{count} * sizeof(quelt_msg));
    if (s == E_QUELT_OK) QLOG_INFO(QUELT_DEBUG_BACKEND, "... finished with E_QUELT_OK\n");
    return s;
}

quelt_status quelt_backend_pcie_close(quelt_domain* d) {
    QLOG_INFO(QUELT_DEBUG_BACKEND, "called ...\n");
    PcieInternals* in = internals(d);
    if (in == nullptr) return E_QUELT_OK;
    // Linux releases the descriptor even when close reports an error, so the internals go too.
    quelt_status s = E_QUELT_OK;
    if (in->dev.fd >= 0 && ::close(in->dev.fd) != 0) {
        QLOG_ERROR("Failed to close PCIe device - status: %d\n", errno);
        s = E_QUELT_BACKEND_CLOSE_FAILED;
    }
    quelt::destroy_internals<PcieInternals>(d, __func__);
    if (s == E_QUELT_OK) QLOG_INFO(QUELT_DEBUG_BACKEND, "... finished with E_QUELT_OK\n");
    return s;
}

quelt_status quelt_backend_pcie_register(quelt_domain* d) {
    // Registers open, read, write and close under the name "pcie", with the generic timestamp and
    // usleep.
    quelt_backend backend{};
    backend.name = const_cast<char*>("pcie");
    backend.open = quelt_backend_pcie_open;
    backend.read = quelt_backend_pcie_read;
    backend.write = quelt_backend_pcie_write;
    backend.close = quelt_backend_pcie_close;
    backend.timestamp = quelt_backend_generic_timestamp;
    backend.usleep = quelt_backend_generic_usleep;
    return quelt_backend_register(d, &backend);
}
}
