// Reading and writing identification PROMs through the management controller.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log_macros.h"
#include "mgmt/mgmt_exchange.h"
#include "motherboard/ctrlfpga_locked.h"
#include "vextrel/errors.h"
#include "vextrel/i2c.h"
#include "vextrel/idprom.h"
#include "vextrel/mgmt.h"

namespace {

// Capacity of the read answer buffer. It is passed to the exchange as the room available, and the
// size check below compares the value left in `size` after the exchange.
constexpr uint32_t kAnswerBytes = 64 * 1024;

// Owned copy of a PROM's hierarchical address.
struct HierAddr {
    // Filled by get_hierarchical_address_from_prompath and released with std::free, so every
    // return path frees it, including the early ones in locate. A copy must never be made, because
    // both destructors would free the same buffer.
    uint8_t* bytes = nullptr;
    ~HierAddr() { std::free(bytes); }
};

// Looks the PROM up in the board list; on success `mb` is its motherboard record.
int32_t locate(vextrel_handle* system, vextrel_prompath* path, HierAddr& addr,
               vextrel_motherboard** mb) {
    int32_t index = 0;
    int32_t rc = get_hierarchical_address_from_prompath(system, path, &index, &addr.bytes);
    // The index is checked against mb_count before `system->mb[index]` is taken. A conversion that
    // succeeds but names a motherboard beyond the list is reported as a missing handle.
    if (rc == E_VEXTREL_OK && index >= system->mb_count) rc = E_VEXTREL_MISSING_HANDLE;
    if (rc != E_VEXTREL_OK) {
        VEXTREL_ERROR("Conversion of prompath <%s> to hier. i2c address failed: %s\n",
                      vextrel_prompath_to_text(system, path), vextrel_error_name(rc));
        return rc;
    }
    VEXTREL_DEBUG(VEXTREL_DEBUG_IDPROM_DETAIL, "  related i2c address is <%s> at motherboard_%d\n",
                  vextrel_i2c_addr_to_text(system, addr.bytes), index);
    *mb = &system->mb[index];
    return E_VEXTREL_OK;
}

// The request length is narrowed to 16 bits, so a request must stay within 65535 bytes.
int32_t exchange(vextrel_motherboard* mb, uint16_t type, const std::vector<uint8_t>& request,
                 uint8_t* answer, uint32_t* size) {
    return mgmt::exchange(mb, type, request.data(), static_cast<uint16_t>(request.size()), answer,
                          size);
}

}  // namespace

extern "C" {

// Locates the PROM, then sends its hierarchical address as the read request. It accepts only an
// ACK header and an answer at least one image long, then decodes the image that follows the
// mailbox header.
int32_t read_idprom_via_mbox(vextrel_handle* system, idprom* out, vextrel_prompath* path) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    if (!out || !path) return E_VEXTREL_WRONG_PARAMETER;
    VEXTREL_DEBUG(VEXTREL_DEBUG_IDPROM_DETAIL, "Reading IDPROM from prompath <%s>\n",
                  vextrel_prompath_to_text(system, path));
    vextrel_motherboard* mb = nullptr;
    std::vector<uint8_t> request;
    {
        HierAddr addr;
        int32_t rc = locate(system, path, addr, &mb);
        if (rc != E_VEXTREL_OK) return rc;
        // Byte 0 of the address is the count of the bytes that follow, so an address starting with
        // 3 gives a request of 4 bytes.
        request.assign(addr.bytes, addr.bytes + addr.bytes[0] + 1);
    }
    std::vector<uint8_t> answer(kAnswerBytes);
    uint32_t size = kAnswerBytes;
    int32_t rc = exchange(mb, MBOX_MSGTYPE_IDPROM_READ, request, answer.data(), &size);
    if (rc != E_VEXTREL_OK) return rc;
    vextrel_mbox_header header;
    mbox_header_decode(answer.data(), &header);
    if (header.status != MBOX_STATUS_ACK) {
        VEXTREL_ERROR("unknown mbox response\n");
        return E_VEXTREL_ARM_MBOX_ERROR;
    }
    // Decoding a short answer would read bytes the controller never sent.
    if (size < IDPROM_IMAGE_SIZE) {
        VEXTREL_ERROR("IDPROM answer of %u bytes is shorter than an image of %d bytes\n", size,
                      IDPROM_IMAGE_SIZE);
        return E_VEXTREL_ARM_MBOX_ERROR;
    }
    // idprom_decode's status, such as a CRC or version complaint, is returned unchanged.
    return idprom_decode(answer.data() + VEXTREL_MBOX_HEADER_BYTES, out);
}

int32_t write_idprom_via_mbox(vextrel_handle* system, const idprom* record,
                              vextrel_prompath* path) {
    if (!system) return E_VEXTREL_MISSING_HANDLE;
    if (!record || !path) return E_VEXTREL_WRONG_PARAMETER;
    // The size is checked before encoding, so an oversized record never reaches idprom_encode.
    if (record->struct_size > IDPROM_STRUCT_SIZE_MAX) {
        VEXTREL_CRITICAL("IDPROM struct_size=%d is bigger than %d.\n", record->struct_size,
                         IDPROM_STRUCT_SIZE_MAX);
        return E_VEXTREL_INTERNAL_ERROR;
    }
    uint8_t image[IDPROM_IMAGE_SIZE];
    int32_t rc = idprom_encode(record, image);
    if (rc != E_VEXTREL_OK) {
        VEXTREL_ERROR("IDPROM record cannot be encoded: %s\n", vextrel_error_name(rc));
        return rc;
    }
    vextrel_motherboard* mb = nullptr;
    std::vector<uint8_t> request;
    {
        HierAddr addr;
        rc = locate(system, path, addr, &mb);
        if (rc != E_VEXTREL_OK) return rc;
        request.assign(addr.bytes, addr.bytes + addr.bytes[0] + 1);
    }
    // The request is the address bytes followed by the whole image: a 4-byte address gives 4 +
    // IDPROM_IMAGE_SIZE bytes.
    request.insert(request.end(), image, image + IDPROM_IMAGE_SIZE);
    // There is no answer buffer and a size of 0, so a write expects no payload back.
    uint32_t size = 0;
    return exchange(mb, MBOX_MSGTYPE_IDPROM_WRITE, request, nullptr, &size);
}

int32_t read_idprom(vextrel_handle* system, vextrel_prompath* path, idprom* out) {
    int32_t rc = read_idprom_via_mbox(system, out, path);
    // CRC and version failures are returned without this message. The check on `system` and `path`
    // keeps the message from being built from null arguments.
    if (rc != E_VEXTREL_OK && rc != E_VEXTREL_IDPROM_CRC_INVALID &&
        rc != E_VEXTREL_IDPROM_WRONG_VERSION && system && path) {
        VEXTREL_ERROR("Could not read IDPROM data from address %s: %s\n",
                      vextrel_prompath_to_text(system, path), vextrel_error_name(rc));
    }
    return rc;
}

int32_t vextrel_read_idprom(vextrel_handle* system, vextrel_prompath* path, idprom* out) {
    // Runs the read under the control-FPGA lock. read_idprom and read_idprom_via_mbox take no lock
    // themselves, so they are the forms for callers that already hold it.
    return ctrlfpga::locked(system, [&] { return read_idprom(system, path, out); });
}

}  // extern "C"
