// Opening and closing a domain.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/domain_internal.h"
#include "core/log_internal.h"
#include "core/trace.h"
#include "quelt/status.h"

namespace {
// The debug flags are applied before anything else so that the open's own log lines follow them;
// without a "debug" key the flags stay as they were.
void apply_debug_setting(config_t* config) {
    int debug = 0;
    if (config && config_lookup_int(config, "debug", &debug) == CONFIG_TRUE)
        quelt_set_debug_flags(static_cast<uint32_t>(debug));
}

// With no "trace" key nothing is opened; this runs before the record exists, so its failure needs
// no teardown.
quelt_status open_trace(config_t* config) {
    const char* trace_file = nullptr;
    if (config && config_lookup_string(config, "trace", &trace_file) == CONFIG_TRUE)
        return quelt::trace::open(trace_file);
    return E_QUELT_OK;
}

// Steps of the open after the record exists; each one is undone by the close.
quelt_status open_steps(quelt_domain* d) {
    // Each step builds on the ones before it. backend_open is set right after the link opens, so
    // teardown closes the link even if starting the read thread fails.
    quelt_status s;
    if ((s = quelt_identify_init(d)) != E_QUELT_OK) return s;
    if ((s = quelt_identify_encryption_init(d)) != E_QUELT_OK) return s;
    if ((s = quelt_backend_init(d)) != E_QUELT_OK) return s;
    if ((s = quelt_backend_activate_default(d)) != E_QUELT_OK) return s;
    if ((s = quelt_backend_activate_encryption(d)) != E_QUELT_OK) return s;
    if ((s = quelt_backend_open_active(d)) != E_QUELT_OK) return s;
    d->backend_open = true;
    if ((s = quelt_backend_read_thread_init(d)) != E_QUELT_OK) return s;
    return quelt_backend_open_encryption(d);
}

// Debug lines of the close sequence, which a failed open runs too: they speak as the close.
void close_line(const char* text) {
    if (quelt_get_debug_flags() & QUELT_DEBUG_CORE)
        QUELT_SAY(QUELT_LEVEL_INFO, "INFO    : %s(): %s\n", "quelt_close", text);
}

// Tears down whatever an open set up, in close order; returns the last destroy status.
quelt_status teardown(quelt_domain* d) {
    // Takes the first registration each time until the list is empty.
    while (!d->upstream_fifos.empty()) {
        const auto& first = d->upstream_fifos.front();
        quelt_unregister_upstream_fifo(d, first.address, first.data_cmd);
    }
    // The read thread is stopped before the backend is closed, so no thread reads a closed link.
    if (d->answers) quelt_backend_read_thread_destroy(d);
    // The encryption hook comes off once no thread reads through it.
    quelt_backend_close_encryption(d);
    if (d->backend_open && quelt_backend_close_active(d) != E_QUELT_OK)
        close_line("failed to close quelt backend");
    // Each destroy that runs overwrites result, so the last one decides it: a failed backend
    // destroy followed by a successful identify destroy returns OK.
    quelt_status result = E_QUELT_OK;
    if (d->backend_manager && (result = quelt_backend_destroy(d)) != E_QUELT_OK)
        close_line("failed to destroy quelt backend");
    if (d->identify_data && (result = quelt_identify_destroy(d)) != E_QUELT_OK)
        close_line("failed to destroy quelt identify data structures");
    if (d->encryption_data && (result = quelt_identify_encryption_destroy(d)) != E_QUELT_OK)
        close_line("failed to destroy quelt encryption data structures");
    // wake_fd stays -1 when eventfd failed, so nothing is closed then.
    if (d->wake_fd >= 0) ::close(d->wake_fd);
    // A config handed in by the caller stays the caller's; only an owned one is destroyed and
    // freed.
    if (d->config_owned && d->config) {
        config_destroy(d->config);
        std::free(d->config);
    }
    return result;
}
}  // namespace

extern "C" {

quelt_status quelt_open_by_config_handle(quelt_domain** domain, config_t* config) {
    QLOG_INFO(QUELT_DEBUG_CORE, "called\n");
    *domain = nullptr;
    apply_debug_setting(config);
    quelt_status s = open_trace(config);
    if (s != E_QUELT_OK) return s;
    auto* d = new (std::nothrow) quelt_domain();
    if (d == nullptr) {
        QLOG_ERROR("malloc failed for quelt_domain\n");
        return E_QUELT_OUT_OF_MEM;
    }
    d->config = config;
    try {
        d->write_buffer.resize(QUELT_WRITE_BUFFER_WORDS);
    } catch (const std::bad_alloc&) {
        QLOG_ERROR("malloc failed for quelt domain message write buffer\n");
        delete d;
        return E_QUELT_OUT_OF_MEM;
    }
    // A failed eventfd gives E_QUELT_INTERNAL_ERROR and still runs the teardown below.
    d->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s = d->wake_fd < 0 ? E_QUELT_INTERNAL_ERROR : open_steps(d);
    if (s != E_QUELT_OK) {
        // The teardown's own status is dropped; the caller gets the status of the step that
        // failed.
        teardown(d);
        delete d;
        return s;
    }
    *domain = d;
    return E_QUELT_OK;
}

quelt_status quelt_close(quelt_domain** domain) {
    // A null or already-closed handle returns OK, so closing twice through the same pointer does
    // nothing.
    if (domain == nullptr || *domain == nullptr) return E_QUELT_OK;
    quelt_domain* d = *domain;
    quelt_status result = teardown(d);
    delete d;
    *domain = nullptr;
    // The trace is closed last, after the teardown's debug lines.
    quelt::trace::close();
    return result;
}

config_t* quelt_domain_config(quelt_domain* domain) {
    return domain ? domain->config : nullptr;
}

void quelt_domain_set_config_owned(quelt_domain* domain, bool owned) {
    if (domain) domain->config_owned = owned;
}

int quelt_domain_wake_fd(quelt_domain* domain) {
    return domain->wake_fd;
}

void quelt_domain_set_read_thread_stoppable(quelt_domain* domain, bool stoppable) {
    domain->read_thread_stoppable = stoppable;
}

quelt_status quelt_domain_thread_status(quelt_domain* domain) {
    return domain->thread_status.load();
}
}
