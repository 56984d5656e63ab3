// The emulator's fault knobs: what a test or the program asked for, and how it is handed to the
// writer (one-shot faults of the next message) and the connection loop (counted faults).
#include "core/emulator_impl.h"
#include "quelt/msg.h"

namespace vemu {

void Faults::take_one_shots(Out& out, bool is_reply) {
    if (!armed.load(std::memory_order_acquire)) return;  // an Out has no faults by default
    std::lock_guard lock(mu);
    out.garbage = garbage_n;
    out.garbage_word = garbage_word;
    out.split_pause_ms = split_pause_ms;
    out.delay_ms = is_reply ? delay_ms : 0;
    out.extra_bytes = misaligned_next ? 4 : 0;
    garbage_n = 0;
    split_pause_ms = -1;
    misaligned_next = false;
}

Faults::Due Faults::count_message() {
    Due due;
    if (!armed.load(std::memory_order_acquire)) return due;
    std::lock_guard lock(mu);
    if (drop_after > 0 && --drop_after == 0) due.drop = true;
    if (reset_after > 0 && --reset_after == 0) reset_pending = true;
    if (error_after > 0 && --error_after == 0) {
        due.error = true;
        due.error_addr = error_addr;
        due.error_text = error_text;
    }
    return due;
}

// A card reset of the PCIe stand-in: due once the knob's count of messages has run out.
bool Faults::reset_due() {
    if (!armed.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(mu);
    return reset_pending;
}

void Faults::reset_done() {
    std::lock_guard lock(mu);
    reset_pending = false;
}

void Knobs::garbage_before_next_reply(size_t n, uint64_t word) {
    // A word that passes the header check would not be garbage.
    if (quelt_header_is_valid(word)) word ^= uint64_t{1} << 63;
    std::lock_guard lock(impl_->faults.mu);
    impl_->faults.armed.store(true, std::memory_order_release);
    impl_->faults.garbage_n = n;
    impl_->faults.garbage_word = word;
}

void Knobs::split_next_reply(int pause_ms) {
    std::lock_guard lock(impl_->faults.mu);
    impl_->faults.armed.store(true, std::memory_order_release);
    impl_->faults.split_pause_ms = pause_ms < 0 ? 0 : pause_ms;
}

void Knobs::reply_delay_ms(int ms) {
    std::lock_guard lock(impl_->faults.mu);
    impl_->faults.armed.store(true, std::memory_order_release);
    impl_->faults.delay_ms = ms < 0 ? 0 : ms;
}

void Knobs::drop_after(size_t n) {
    std::lock_guard lock(impl_->faults.mu);
    impl_->faults.armed.store(true, std::memory_order_release);
    impl_->faults.drop_after = n;
}

void Knobs::error_report_after(size_t n, const Addr& addr, const std::string& text) {
    std::lock_guard lock(impl_->faults.mu);
    impl_->faults.armed.store(true, std::memory_order_release);
    impl_->faults.error_after = n;
    impl_->faults.error_addr = addr;
    impl_->faults.error_text = text;
}

void Knobs::drop_now() {
    std::lock_guard lock(impl_->conn_mu);
    if (impl_->conn_fd >= 0) impl_->signal_drop();
}

void Knobs::misaligned_next_completion() {
    std::lock_guard lock(impl_->faults.mu);
    impl_->faults.armed.store(true, std::memory_order_release);
    impl_->faults.misaligned_next = true;
}

void Knobs::card_reset_after(size_t n) {
    std::lock_guard lock(impl_->faults.mu);
    impl_->faults.armed.store(true, std::memory_order_release);
    impl_->faults.reset_after = n;
    impl_->faults.reset_pending = false;
}

void Knobs::card_reset_on_next_request() {
    std::lock_guard lock(impl_->faults.mu);
    impl_->faults.armed.store(true, std::memory_order_release);
    impl_->faults.reset_pending = true;
}

}  // namespace vemu
