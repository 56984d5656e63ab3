// AXI master client: opening a handle, the module checks and the control-set reads.
#include <cstdlib>
#include <new>

#include "modules/axim_internal.h"
#include "modules/client_log.h"
#include "modules/module_checks.h"
#include "modules/module_io.h"
#include "quelt/domain.h"
#include "quelt/msg.h"
#include "quelt/status.h"

namespace quelt::axim {
// The revision is bits 16-31 of the identify word. For revisions other than 0, bits 48-49 must
// read exactly 1, so a value of 3 or 0 counts as not usable. The caller must already have checked
// that info_len is 1.
bool clock_usable(const quelt_module* m) {
    const uint64_t info = m->info[0];
    const uint16_t revision = static_cast<uint16_t>(info >> 16);
    return revision == 0 || ((info >> 48) & 3) == 1;
}

bool check_clock(const quelt_module* m, const char* caller) {
    if (clock_usable(m)) return true;
    QLOG_ERROR_AS(caller, "AXI Clock not running or AXI Reset active\n");
    return false;
}
}  // namespace quelt::axim

namespace {
// Type, identify information and clock of a module that is to be used as an AXI master.
bool usable_master(const quelt_module* m, const char* caller) {
    // The handle is checked first because everything after it reads the module's type and identify
    // words.
    if (quelt::check_handle(m, caller) != E_QUELT_OK) return false;
    if (m->type != QUELT_MODULE_AXI_MASTER) {
        QLOG_ERROR_AS(caller, "Unexpected module on %s. Expected AXI Master\n",
                      quelt_addr_to_string(m->address));
        return false;
    }
    // info[0] is read by clock_usable and axim_open, so exactly one identify word must be present.
    if (m->info_len != 1) {
        QLOG_ERROR_AS(caller, "Failed to reach module specific info\n");
        return false;
    }
    return quelt::axim::check_clock(m, caller);
}

// answer[0] is the header. The two payload words carry the fields in 16-bit slices, except AxUSER,
// which takes the upper 32 bits of the second word.
void decode_ctrl(const quelt_msg* answer, quelt_axi_ctrl* c) {
    const uint64_t w0 = answer[1], w1 = answer[2];
    c->AxSIZE = static_cast<uint16_t>(w0);
    c->AxLOCK = static_cast<uint16_t>(w0 >> 16);
    c->AxCACHE = static_cast<uint16_t>(w0 >> 32);
    c->AxPROT = static_cast<uint16_t>(w0 >> 48);
    c->AxQOS = static_cast<uint16_t>(w1);
    c->AxREGION = static_cast<uint16_t>(w1 >> 16);
    c->AxUSER = static_cast<uint32_t>(w1 >> 32);
}

void log_ctrl(const quelt_module* m, const quelt_axi_ctrl* c) {
    // Returns early so that nothing is formatted when AXI debugging is off.
    if (!(quelt_get_debug_flags() & QUELT_DEBUG_AXI)) return;
    const char* fn = "quelt_axi_ctrl_read";
    QLOG_INFO_AS(QUELT_DEBUG_AXI, fn, "Control section of AXI master on address '%s' success : \n",
                 quelt_addr_to_string(m->address));
    QLOG_INFO_AS(QUELT_DEBUG_AXI, fn, "  AxPROT   = 0x%04x\n", c->AxPROT);
    QLOG_INFO_AS(QUELT_DEBUG_AXI, fn, "  AxCACHE  = 0x%04x\n", c->AxCACHE);
    QLOG_INFO_AS(QUELT_DEBUG_AXI, fn, "  AxLOCK   = 0x%04x\n", c->AxLOCK);
    QLOG_INFO_AS(QUELT_DEBUG_AXI, fn, "  AxSIZE   = 0x%04x\n", c->AxSIZE);
    QLOG_INFO_AS(QUELT_DEBUG_AXI, fn, "  AxUSER   = 0x%08x\n", c->AxUSER);
    QLOG_INFO_AS(QUELT_DEBUG_AXI, fn, "  AxREGION = 0x%04x\n", c->AxREGION);
    QLOG_INFO_AS(QUELT_DEBUG_AXI, fn, "  AxQOS    = 0x%04x\n", c->AxQOS);
}

// Gives log2 of the data width in bytes; for example, 64 bits is 8 bytes, which gives 3. Any width
// not listed gives 0.
uint8_t max_axsize(uint32_t data_width) {
    switch (data_width) {
        case 64:
            return 3;
        case 32:
            return 2;
        case 16:
            return 1;
        default:
            return 0;
    }
}
}  // namespace

extern "C" {

const char* axim_command_name(uint8_t cmd) {
    switch (cmd) {
        case AXIM_CMD_WRITE_CTRL_SET:
            return "AXI Write Ctrl Set";
        case AXIM_CMD_READ_CTRL_SET:
            return "AXI Read Ctrl Set";
        case AXIM_CMD_WRITE:
            return "AXI Write";
        case AXIM_CMD_WRITE_ACK:
            return "AXI Write Ack";
        case AXIM_CMD_READ:
            return "AXI Read";
        case AXIM_CMD_WRITE_CTRL_REG:
            return "AXI Write Ctrl Reg";
        case AXIM_CMD_READ_CTRL_REG:
            return "AXI Read Ctrl Reg";
        default:
            return "UNKNOWN COMMAND";
    }
}

// Channel 0 is the write control set and channel 1 is the read control set, as axim_open reads
// them. The request has no payload, and the answer must be a header plus 2 words.
quelt_status quelt_axi_ctrl_read(quelt_module* m, uint8_t channel, quelt_axi_ctrl* ctrl) {
    if (!usable_master(m, __func__)) return E_QUELT_MODULE_INVALID;
    if (channel > 1 || ctrl == nullptr) return E_QUELT_WRONG_PARAMETER;
    const quelt_msg request = quelt_header_create(AXIM_CMD_READ_CTRL_SET, channel, 0, 0);
    if (quelt_status s = quelt::write_request(m, &request); s != E_QUELT_OK) return s;
    quelt_msg answer[3] = {};
    quelt_status s = quelt::read_answer(m, answer, 3, QUELT_MODULE_ANSWER_TIMEOUT_MS);
    if (s == E_QUELT_TIMEOUT)
        QLOG_ERROR("No quelt module found at address '%s' - skipping!\n",
                   quelt_addr_to_string(m->address));
    if (s != E_QUELT_OK) return s;
    if (quelt_header_get_length(answer) != 2) {
        QLOG_ERROR("Control read response from module at '%s' has wrong size!\n",
                   quelt_addr_to_string(m->address));
        return E_QUELT_MSG_INVALID;
    }
    // Only the bits above the low 4 of the answer's parameter are compared; the low 4 bits are not
    // checked.
    if ((quelt_header_get_param(answer) >> 4) != 1) {
        QLOG_ERROR("Wrong Parameter sent to AXI Master\n");
        return E_QUELT_MSG_INVALID;
    }
    if (quelt_header_get_cmd(answer) != AXIM_CMD_READ_CTRL_SET) {
        QLOG_ERROR("Wrong response received\n");
        return E_QUELT_MSG_INVALID;
    }
    decode_ctrl(answer, ctrl);
    log_ctrl(m, ctrl);
    return E_QUELT_OK;
}

// Every allocation is checked together, and on failure all three are freed; free of a null pointer
// does nothing.
quelt_axim* axim_open(quelt_module* m) {
    if (!usable_master(m, __func__)) return nullptr;
    auto* h = static_cast<quelt_axim*>(std::calloc(1, sizeof(quelt_axim)));
    auto* read_ctrl = static_cast<quelt_axi_ctrl*>(std::calloc(1, sizeof(quelt_axi_ctrl)));
    auto* write_ctrl = static_cast<quelt_axi_ctrl*>(std::calloc(1, sizeof(quelt_axi_ctrl)));
    if (h == nullptr || read_ctrl == nullptr || write_ctrl == nullptr) {
        QLOG_ERROR("Failed to allocate memory for module specific AXI identify info\n");
        std::free(h), std::free(read_ctrl), std::free(write_ctrl);
        return nullptr;
    }
    *h = {m, read_ctrl, write_ctrl, 0, 0};
    // The write set is read before the read set, and a failure in either frees the whole handle
    // through axim_close.
    quelt_status s = quelt_axi_ctrl_read(m, 0, write_ctrl);
    if (s == E_QUELT_OK) s = quelt_axi_ctrl_read(m, 1, read_ctrl);
    if (s != E_QUELT_OK) {
        QLOG_ERROR("Failed to read AXI control registers. Code %d: %s\n", s, quelt_status_name(s));
        axim_close(h);
        return nullptr;
    }
    const uint64_t info = m->info[0];
    // The data width is taken from bits 32-47 of the identify word and the address width from bits
    // 0-15.
    h->max_axsize = max_axsize(static_cast<uint16_t>(info >> 32));
    h->addr_width = static_cast<uint16_t>(info);
    QLOG_INFO(QUELT_DEBUG_AXI, "Maximum AxSIZE=0x%.1x\n", h->max_axsize);
    QLOG_INFO(QUELT_DEBUG_AXI, "Address width = %d bits\n", h->addr_width);
    return h;
}

// Accepts null. The handle must come from axim_open, because its control sets are freed along with
// it.
void axim_close(quelt_axim* h) {
    if (h == nullptr) return;
    std::free(h->read_ctrl);
    std::free(h->write_ctrl);
    std::free(h);
}
}
