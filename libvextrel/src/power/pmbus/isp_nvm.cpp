// NVM blocks of in-system programming: kept from NVM_DATA records, written word by word with a
// wait for the device after each, and read back for verification.
#include <chrono>
#include <thread>

#include "core/log_macros.h"
#include "power/pmbus/isp_player.h"
#include "power/pmbus/isp_records.h"
#include "vextrel/errors.h"
#include "vextrel/pmbus.h"

namespace isp {

namespace {

// Block layout: device address, 0, command, one byte, then the data words.
constexpr size_t kBlockAddress = 0, kBlockZero = 1, kBlockCommand = 2, kBlockData = 4;
// Up to 199 reads with 50 ms between them, about 9.9 s of waiting per word.
constexpr int kBusyPolls = 199;
constexpr auto kBusyPause = std::chrono::milliseconds(50);

// Error formats for one caller: the address mismatch and the command mismatch.
struct BlockTexts {
    const char* address;
    const char* command;
};
constexpr BlockTexts kWriteTexts = {
    "PMBUS_WRITE_EE_DATA: address in NVM_DATA block : 0x.%2X does not match with required "
    "address in current record 0x%.2X\n",
    "PMBUS_WRITE_EE_DATA: command in NVM_DATA block : 0x.%2X does not match with required "
    "command in current record 0x%.2X\n"};
constexpr BlockTexts kVerifyTexts = {
    "PMBUS_READ_AND_VERIFY_EE_DATA: address in NVM_DATA block : 0x.%2X does not match with "
    "required address in current record 0x%.2X\n",
    "PMBUS_READ_AND_VERIFY_EE_DATA: command in NVM_DATA block : 0x.%2X does not match with "
    "required command in current record 0x%.2X\n"};

// The block must belong to the record's device and command and hold whole words.
bool block_matches(const Player& p, const Record& r, const BlockTexts& texts) {
    const std::vector<uint8_t>& b = p.nvm;
    // Needs the 4-byte block head plus an even number of data bytes; a 10-byte block holds 3
    // words.
    if (b.size() < kBlockData || (b.size() - kBlockData) % 2 != 0) {
        VEXTREL_ERROR("No NVM_DATA block of whole words for PMBUS Device 0x%.2X\n",
                      r.at(kAddressOffset));
        return false;
    }
    // The block head must name the same device and command as the write or verify record.
    if (b[kBlockAddress] != r.at(kAddressOffset)) {
        VEXTREL_ERROR(texts.address, b[kBlockAddress], r.at(kAddressOffset));
        return false;
    }
    if (b[kBlockZero] != 0) {
        VEXTREL_ERROR("Invalid slave address 0x%.4X. Only 7bit slave addressing is supported\n",
                      b[kBlockAddress] | b[kBlockZero] << 8);
        return false;
    }
    if (b[kBlockCommand] != r.at(kCommandOffset)) {
        VEXTREL_ERROR(texts.command, b[kBlockCommand], r.at(kCommandOffset));
        return false;
    }
    return true;
}

// Polls MFR_COMMON until the device reports it is no longer busy writing its NVM.
int32_t wait_nvm_idle(const Player& p, uint8_t dev) {
    const pmbus::Target t = p.target(dev);
    // A failed read ends the wait at once, with no retry.
    for (int poll = 0; poll < kBusyPolls; ++poll) {
        if (poll > 0) std::this_thread::sleep_for(kBusyPause);
        uint8_t common = 0;
        int32_t rc =
            pmbus_read_mfr_common_bridge(t.mb, t.partial, t.bridge, t.use_bridge, dev, &common, 1);
        if (rc != E_VEXTREL_OK) {
            VEXTREL_ERROR("Failed to read MFR Common from PSU 0x%.2X: %s\n", dev,
                          vextrel_error_name(rc));
            return E_VEXTREL_INTERNAL_ERROR;
        }
        if (common & PMBUS_MFR_COMMON_NOT_BUSY) return E_VEXTREL_OK;
    }
    VEXTREL_ERROR("Timeout during wait until NVM is not busy at PSU 0x%.2X: %s\n", dev,
                  vextrel_error_name(E_VEXTREL_TIMEOUT));
    return E_VEXTREL_TIMEOUT;
}

}  // namespace

int32_t keep_nvm_block(Player& p, const Record& r, int& errors) {
    // Flags start true, so the first block is never reported. A later block is reported if the
    // previous one was never written, or was written but never verified.
    if (!p.nvm_written) {
        VEXTREL_ERROR("NVM Data will be overwritten before writting it to device\n");
        ++errors;
    } else if (!p.nvm_verified) {
        VEXTREL_ERROR("NVM Data will be overwritten before verifying with device\n");
        ++errors;
    }
    // Keeps the payload after the 4-byte record header and resets both flags for the new block.
    p.nvm.assign(r.bytes + kRecordHeader, r.bytes + r.length);
    p.nvm_written = p.nvm_verified = false;
    return E_VEXTREL_OK;
}

int32_t write_nvm_block(Player& p, const Record& r) {
    if (!block_matches(p, r, kWriteTexts)) return E_VEXTREL_INTERNAL_ERROR;
    const uint8_t dev = r.at(kAddressOffset), cmd = r.at(kCommandOffset);
    // Sends each word from offset 4 on with PEC, and waits for the device after every word. Head
    // bytes 0 to 3 are never sent.
    for (size_t i = kBlockData; i < p.nvm.size(); i += 2) {
        if (write(p, dev, cmd, &p.nvm[i], 2, 1) != E_VEXTREL_OK) return E_VEXTREL_INTERNAL_ERROR;
        int32_t rc = wait_nvm_idle(p, dev);
        if (rc != E_VEXTREL_OK) return rc;
    }
    // Set only after every word was written and acknowledged as not busy.
    p.nvm_written = true;
    return E_VEXTREL_OK;
}

int32_t verify_nvm_block(Player& p, const Record& r) {
    if (!block_matches(p, r, kVerifyTexts)) return E_VEXTREL_INTERNAL_ERROR;
    const uint8_t dev = r.at(kAddressOffset), cmd = r.at(kCommandOffset);
    // Reads each word with PEC through the same command and stops at the first word that differs
    // in any bit.
    for (size_t i = kBlockData; i < p.nvm.size(); i += 2) {
        uint8_t got[2] = {0, 0};
        if (read(p, dev, cmd, got, 2, 1) != E_VEXTREL_OK) return E_VEXTREL_INTERNAL_ERROR;
        if (!compare(kCompareFailed, dev, cmd, got, &p.nvm[i], nullptr, 2))
            return E_VEXTREL_INTERNAL_ERROR;
    }
    // Marks the block verified, so keep_nvm_block can replace it without logging an error.
    p.nvm_verified = true;
    return E_VEXTREL_OK;
}

}  // namespace isp
