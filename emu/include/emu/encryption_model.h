// What tests and tools see of an emulated encryption module (the model itself is private to the
// emulator library, see emu/src/encryption_module.h).
#pragma once

#include <array>
#include <cstdint>

namespace vemu {

enum : uint32_t { kTypeEncryption = 16 };
constexpr uint32_t kEncryptionId = 0x00000E0C;

// Identify information of an encryption module.
struct EncryptionSetup {
    uint32_t init_key = 0x5EED0001;
    uint8_t supp_algorithms = 0x01;  // bit n-1 set: algorithm n is supported
    uint8_t module_version = 1;
    uint32_t id = kEncryptionId;
};

// State of an encryption module, for tests.
struct EncryptionState {
    bool configured = false;
    std::array<uint8_t, 20> comm_key{};  // as received in the last accepted configuration
    uint8_t algorithm = 0;
    uint64_t words_deciphered = 0;  // host-to-tree words since the last configuration
    uint64_t words_enciphered = 0;  // tree-to-host words since the last configuration
};

}  // namespace vemu
