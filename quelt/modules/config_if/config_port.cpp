// Exchanges and the bitstream transfer shared by the configuration-interface clients.
#include "modules/config_if/config_port.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "modules/client_log.h"
#include "modules/module_io.h"
#include "quelt/backend.h"
#include "quelt/domain.h"
#include "quelt/msg.h"
#include "quelt/status.h"

// Bitstream bytes are read straight into the message words: the first byte of the file must be
// the least significant byte of the first word, as the link sends it.
static_assert(std::endian::native == std::endian::little);

namespace quelt::cfgport {
namespace {
// Answer timeout in milliseconds for request_value, used instead of the module answer timeout.
constexpr uint32_t kValueTimeoutMs = 1000;
constexpr size_t kBufferWords = 523264 / sizeof(quelt_msg);
// Guarantees that word 0 (the header) plus one full chunk of data fits in the buffer.
static_assert(kBufferWords >= 1 + QUELT_CONFIG_CHUNK_BYTES / sizeof(quelt_msg));

void pause_100ms() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Logs a failure under the port's own control_name, so the shared code can report each port's
// operation by name.
quelt_status control_logged(const PortOps& ops, quelt_module* m, uint8_t bits, const char* caller) {
    quelt_status s = ops.control(m, bits);
    if (s != E_QUELT_OK) QLOG_ERROR_AS(caller, "%s failed with code %d\n", ops.control_name, s);
    return s;
}
}  // namespace

// Sends a bare control header with the bits in its second field and waits for no answer;
// `failed_format` receives the caller and the status.
quelt_status write_control(quelt_module* m, uint8_t bits, const char* failed_format,
                           const char* caller) {
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "called ... (quelt module address %s)\n",
                 quelt_addr_to_string(m->address));
    const quelt_msg header = quelt_header_create(kCmdControl, bits, 0, 0);
    quelt_status s = quelt_write(m->domain, m->address, &header);
    if (s != E_QUELT_OK) QUELT_SAY(QUELT_LEVEL_ERROR, failed_format, caller, s);
    return s;
}

// Sleeps 100 ms before the request and again before reading the answer, so each call takes at
// least 200 ms. The status byte is the answer header's parameter.
quelt_status read_status(quelt_module* m, const StatusTexts& texts, const char* caller,
                         uint8_t* status) {
    const char* addr = quelt_addr_to_string(m->address);
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "called ... (quelt module address %s)\n", addr);
    pause_100ms();
    const quelt_msg request = quelt_header_create(kCmdStatus, 0, 0, 0);
    quelt_status s = write_request(m, &request);
    if (s != E_QUELT_OK) {
        QUELT_SAY(QUELT_LEVEL_ERROR, texts.request_failed, caller, s);
        return s;
    }
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "quelt_write(%s) done\n", addr);
    pause_100ms();
    quelt_msg answer = 0;
    s = read_answer(m, &answer, 1, QUELT_MODULE_ANSWER_TIMEOUT_MS);
    // A timeout is reported with the port's own code from `texts` instead of E_QUELT_TIMEOUT.
    if (s == E_QUELT_TIMEOUT) s = texts.timeout_status;
    if (s != E_QUELT_OK) {
        QUELT_SAY(QUELT_LEVEL_ERROR, texts.readout_failed, caller, s);
        return s;
    }
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "quelt_read(%s) done\n", addr);
    *status = quelt_header_get_param(&answer);
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller,
                 "current FPGA status 0x%02X, finished with E_QUELT_OK\n", *status);
    return E_QUELT_OK;
}

// The answer must be a header plus one word, and the header must echo `cmd`; the returned value is
// that word.
quelt_status request_value(quelt_module* m, uint8_t cmd, const ValueTexts& texts,
                           const char* caller, uint64_t* value) {
    const quelt_msg request = quelt_header_create(cmd, 0, 0, 0);
    quelt_status s = write_request(m, &request);
    if (s != E_QUELT_OK) {
        QUELT_SAY(QUELT_LEVEL_ERROR, texts.write_failed, caller, s);
        return s;
    }
    quelt_msg answer[2] = {};
    if ((s = read_answer(m, answer, 2, kValueTimeoutMs)) != E_QUELT_OK) {
        QUELT_SAY(QUELT_LEVEL_ERROR, texts.read_failed, caller, s);
        return s;
    }
    const int length = quelt_header_get_length(answer);
    if (length != 1) {
        QUELT_SAY(QUELT_LEVEL_ERROR, texts.wrong_length, caller, length);
        return E_QUELT_MSG_INVALID;
    }
    const bool say = quelt_get_debug_flags() & texts.debug_bit;
    // A wrong command fails either way; the warning is printed only when the port's debug bit is
    // set.
    if (quelt_header_get_cmd(answer) != cmd) {
        if (say) QUELT_SAY(QUELT_LEVEL_WARNING, texts.missing, caller);
        return E_QUELT_MSG_INVALID;
    }
    if (say)
        QUELT_SAY(QUELT_LEVEL_INFO, texts.received, caller,
                  static_cast<unsigned long long>(answer[1]));
    *value = answer[1];
    return E_QUELT_OK;
}

// Drives the control bits, reads the status, waits `wait_us` microseconds and reads it again;
// `status` holds the second reading.
quelt_status drive_and_settle(const PortOps& ops, quelt_module* m, uint8_t bits, uint32_t wait_us,
                              const char* caller, uint8_t* status) {
    if (quelt_status s = control_logged(ops, m, bits, caller); s != E_QUELT_OK) return s;
    if (quelt_status s = ops.read_status(m, status); s != E_QUELT_OK) return s;
    if (quelt_status s = quelt_backend_usleep(m->domain, wait_us); s != E_QUELT_OK) return s;
    return ops.read_status(m, status);
}

// The settle time is 5000 microseconds.
quelt_status prepare_for_data(const PortOps& ops, quelt_module* m, uint8_t bits,
                              const PinNames& pins, const char* caller, uint8_t* status_out) {
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller,
                 "Driving %s pin high in order to prepare fpga for configuration process...\n",
                 pins.program);
    if (quelt_status s = drive_and_settle(ops, m, bits, 5000, caller, status_out); s != E_QUELT_OK)
        return s;
    const uint8_t status = *status_out;
    // A low program pin is tested before a low init pin; either one fails with the port's reset
    // code.
    const char* failed = !(status & QUELT_SELECTMAPIF_STATUS_PROGRAM_B) ? pins.program_low
                         : !(status & QUELT_SELECTMAPIF_STATUS_INIT_B)  ? pins.init_low
                                                                        : nullptr;
    if (failed) {
        QLOG_ERROR_AS(caller, "FPGA control flush failed (%s)\n", failed);
        return pins.reset;
    }
    // A done pin that is still high after the pins came up also fails with the port's reset code.
    if (status & QUELT_SELECTMAPIF_STATUS_DONE) {
        QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "FPGA reset failed, done pin still high\n");
        return pins.reset;
    }
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "... finished with E_QUELT_OK\n");
    return E_QUELT_OK;
}

// Opens in binary mode. fstat refuses anything but a regular file, so the size taken from st_size
// is the byte count that send walks through.
quelt_status BitstreamFile::open(const char* path, const char* caller, const FileStatuses& codes) {
    file_.reset(std::fopen(path, "rb"));
    if (!file_) {
        QLOG_ERROR_AS(caller, "Unable to open file %s\n", path);
        return codes.no_such_file;
    }
    struct stat st {};
    if (fstat(fileno(file_.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
        QLOG_ERROR_AS(caller, "failed to get filesize of file '%s'\n", path);
        return codes.file;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "bitstream length is %d bytes\n",
                 static_cast<int>(size_));
    return E_QUELT_OK;
}

quelt_status BitstreamFile::allocate(const char* caller) {
    // Must succeed before read_chunk or send, which write into this buffer.
    buffer_.reset(new (std::nothrow) uint64_t[kBufferWords]);
    if (!buffer_) {
        QLOG_ERROR_AS(caller, "failed to allocate bitstream buffer\n");
        return E_QUELT_OUT_OF_MEM;
    }
    return E_QUELT_OK;
}

// `want` runs from 1 to one chunk, as send ensures.
quelt_status BitstreamFile::read_chunk(size_t want, const char* caller, quelt_status file_status) {
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "reading %d byte(s) from bitstream file\n",
                 static_cast<int>(want));
    // The last word of a short chunk is padded with zeros.
    buffer_[1 + (want - 1) / sizeof(quelt_msg)] = 0;
    for (size_t got = 0; got < want;) {
        // fread may return fewer bytes, so the loop continues; 0 means end of file or an error.
        const size_t n = std::fread(data() + got, 1, want - got, file_.get());
        QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "Bytes gelesen %d %d\n", static_cast<int>(n),
                     static_cast<int>(QUELT_CONFIG_CHUNK_BYTES));
        if (n == 0) {
            QLOG_ERROR_AS(caller, "short read on bitstream file!\n");
            return file_status;
        }
        got += n;
    }
    return E_QUELT_OK;
}

quelt_status BitstreamFile::send(quelt_module* m, const char* caller, quelt_status file_status,
                                 quelt_progress_callback progress, uint16_t* next_tag) {
    // Starts from the file's beginning, so the same file can be sent again.
    std::rewind(file_.get());
    uint16_t tag = 0;
    // Each chunk gets the next tag, starting at 0. For example, a 10-byte file goes as one chunk
    // of 2 words with tag 0, and next_tag becomes 1; an empty file sends nothing and leaves
    // next_tag at 0.
    for (uint64_t sent = 0; sent < size_; ++tag) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(QUELT_CONFIG_CHUNK_BYTES, size_ - sent));
        if (quelt_status s = read_chunk(want, caller, file_status); s != E_QUELT_OK) return s;
        const auto words =
            static_cast<uint16_t>((want + sizeof(quelt_msg) - 1) / sizeof(quelt_msg));
        buffer_[0] = quelt_header_create(kCmdData, 0, words, tag);
        if (quelt_status s = quelt_write(m->domain, m->address, buffer_.get()); s != E_QUELT_OK) {
            QLOG_ERROR_AS(
                caller, "selectmapif sending configuration data to fpga failed with code %d\n", s);
            return s;
        }
        sent += want;
        if (progress)
            progress(static_cast<double>(sent) / static_cast<double>(size_), sent == size_);
    }
    *next_tag = tag;
    return E_QUELT_OK;
}

// Uses the run's own port operations and module.
quelt_status ConfigRun::control(uint8_t bits, const char* caller) {
    return control_logged(ops, m, bits, caller);
}

quelt_status ConfigRun::clock_on(const char* caller) {
    if (quelt_status s = read_status(); s != E_QUELT_OK) return s;
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "enabling toggle configuration clock mode...\n");
    // The status byte just read, with the toggle-clock bit added, is written back as the control
    // bits.
    return control(status | QUELT_SELECTMAPIF_CTRL_TOGGLE_CLOCK, caller);
}

quelt_status ConfigRun::finish(quelt_status result, const char* caller) {
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "disable toggle configuration clock mode...\n");
    // The clock is switched off even when the run failed, and an earlier failure is returned in
    // place of this step's result.
    const quelt_status off = control(status & ~QUELT_SELECTMAPIF_CTRL_TOGGLE_CLOCK, caller);
    return result != E_QUELT_OK ? result : off;
}

}  // namespace quelt::cfgport
