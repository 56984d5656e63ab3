// Exchanges and the bitstream transfer shared by the configuration-interface clients.
#include "modules/config_port.h"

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
// The fixed wait for a value answer, unlike the status answer, which uses
// QUELT_MODULE_ANSWER_TIMEOUT_MS.
constexpr uint32_t kValueTimeoutMs = 1000;
// The static_assert below keeps the header word plus one full chunk of data within this buffer.
constexpr size_t kBufferWords = 523264 / sizeof(quelt_msg);
static_assert(kBufferWords >= 1 + QUELT_CONFIG_CHUNK_BYTES / sizeof(quelt_msg));

// A real sleep on the calling thread, not the backend wait, so it takes the same time whatever the
// backend.
void pause_100ms() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
}  // namespace

quelt_status send_control(quelt_module* m, uint8_t bits) {
    // A header-only message: the control byte travels as the header param, with length 0 and no
    // answer read.
    const quelt_msg header = quelt_header_create(kCmdControl, bits, 0, 0);
    return quelt_write(m->domain, m->address, &header);
}

// Logs nothing on failure and returns the stage that failed instead, so each client writes its own
// error line.
Reply exchange_status(quelt_module* m, const char* caller, quelt_status timeout_status) {
    Reply r;
    const char* addr = quelt_addr_to_string(m->address);
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "called ... (quelt module address %s)\n", addr);
    // The two fixed pauses make each status exchange take at least 200 ms.
    pause_100ms();
    const quelt_msg request = quelt_header_create(kCmdStatus, 0, 0, 0);
    if ((r.status = quelt_write(m->domain, m->address, &request)) != E_QUELT_OK) {
        r.failed = Stage::write;
        return r;
    }
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "quelt_write(%s) done\n", addr);
    pause_100ms();
    quelt_msg answer = 0;
    r.status = read_answer(m, &answer, 1, QUELT_MODULE_ANSWER_TIMEOUT_MS);
    // Only a time-out is remapped; any other read error passes through unchanged.
    if (r.status == E_QUELT_TIMEOUT) r.status = timeout_status;
    if (r.status != E_QUELT_OK) {
        r.failed = Stage::read;
        return r;
    }
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "quelt_read(%s) done\n", addr);
    r.param = quelt_header_get_param(&answer);
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller,
                 "current FPGA status 0x%02X, finished with E_QUELT_OK\n", r.param);
    return r;
}

// Sends a bare request and expects a two-word answer, a header of the same command with length 1
// plus the value word.
Reply exchange_value(quelt_module* m, uint8_t cmd) {
    Reply r;
    const quelt_msg request = quelt_header_create(cmd, 0, 0, 0);
    if ((r.status = quelt_write(m->domain, m->address, &request)) != E_QUELT_OK) {
        r.failed = Stage::write;
        return r;
    }
    // Zeroed, so a reply that fails a check leaves value at 0.
    quelt_msg answer[2] = {};
    if ((r.status = read_answer(m, answer, 2, kValueTimeoutMs)) != E_QUELT_OK) {
        r.failed = Stage::read;
        return r;
    }
    r.length = quelt_header_get_length(answer);
    // Length is checked before the command, so an answer wrong in both is reported as
    // Stage::length.
    if (r.length != 1) {
        r.failed = Stage::length;
        r.status = E_QUELT_MSG_INVALID;
    } else if (quelt_header_get_cmd(answer) != cmd) {
        r.failed = Stage::command;
        r.status = E_QUELT_MSG_INVALID;
    } else {
        r.value = answer[1];
    }
    return r;
}

quelt_status drive_and_settle(const PortOps& ops, quelt_module* m, uint8_t bits, uint32_t wait_us,
                              const char* caller, uint8_t* status) {
    // On a failed control write no status is read, so *status keeps its earlier value.
    if (quelt_status s = ops.control(m, bits); s != E_QUELT_OK) {
        QLOG_ERROR_AS(caller, "%s failed with code %d\n", ops.control_name, s);
        return s;
    }
    // This first reading is overwritten by the second; only the settled status is returned.
    if (quelt_status s = ops.read_status(m, status); s != E_QUELT_OK) return s;
    if (quelt_status s = quelt_backend_usleep(m->domain, wait_us); s != E_QUELT_OK) return s;
    return ops.read_status(m, status);
}

quelt_status BitstreamFile::open(const char* path, const char* caller, const FileStatuses& codes) {
    // reset closes any file opened earlier on the same object before taking the new one.
    file_.reset(std::fopen(path, "rb"));
    if (!file_) {
        QLOG_ERROR_AS(caller, "Unable to open file %s\n", path);
        return codes.no_such_file;
    }
    struct stat st {};
    // Pipes, directories and other non-regular files are rejected with codes.file, because their
    // size from fstat cannot be used as a length.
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
    // The nothrow form returns null instead of throwing, so a failed allocation becomes a status.
    buffer_.reset(new (std::nothrow) uint64_t[kBufferWords]);
    if (!buffer_) {
        QLOG_ERROR_AS(caller, "failed to allocate bitstream buffer\n");
        return E_QUELT_OUT_OF_MEM;
    }
    return E_QUELT_OK;
}

// want must be at least 1, which send guarantees because it reads only while bytes remain.
quelt_status BitstreamFile::read_chunk(size_t want, const char* caller, quelt_status file_status) {
    QLOG_INFO_AS(QUELT_DEBUG_CONFIG_IF, caller, "reading %d byte(s) from bitstream file\n",
                 static_cast<int>(want));
    // The last word of a short chunk is padded with zeros.
    buffer_[1 + (want - 1) / sizeof(quelt_msg)] = 0;
    // fread may return fewer bytes than asked, so the loop continues; 0 means end of file or an
    // error, for instance a file that is shorter now than when it was opened.
    for (size_t got = 0; got < want;) {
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
    // scan leaves the position wherever it stopped, so the transfer starts again from the first
    // byte.
    std::rewind(file_.get());
    uint16_t tag = 0;
    for (uint64_t sent = 0; sent < size_; ++tag) {
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(QUELT_CONFIG_CHUNK_BYTES, size_ - sent));
        if (quelt_status s = read_chunk(want, caller, file_status); s != E_QUELT_OK) return s;
        // Rounded up to whole words: a last chunk of 13 bytes gives 2 words, with the zeroed
        // padding filling the second.
        const auto words =
            static_cast<uint16_t>((want + sizeof(quelt_msg) - 1) / sizeof(quelt_msg));
        // The header takes word 0 and the data follows it, so one write sends the whole message.
        buffer_[0] = quelt_header_create(kCmdData, 0, words, tag);
        if (quelt_status s = quelt_write(m->domain, m->address, buffer_.get()); s != E_QUELT_OK) {
            QLOG_ERROR_AS(
                caller, "selectmapif sending configuration data to fpga failed with code %d\n", s);
            return s;
        }
        sent += want;
        // An empty file sends nothing and calls progress not at all, and *next_tag stays 0.
        if (progress)
            progress(static_cast<double>(sent) / static_cast<double>(size_), sent == size_);
    }
    *next_tag = tag;
    return E_QUELT_OK;
}

}  // namespace quelt::cfgport
