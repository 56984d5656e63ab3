// Encryption module model: own protocol and the ciphering of its subtree's traffic.
#include "modules/encryption_module.h"

#include <cstring>

#include "quelt/msg.h"

namespace vemu {

namespace {
// Parameter values of the module's own command.
enum : uint8_t { kIdentify = 1, kConfigure = 2, kReset = 3 };
// Status word bits. Refused together with configured gives 3.
enum : uint64_t { kRefused = 1, kConfigured = 2 };

// Messages that pass this test travel in clear in both directions.
bool is_own_message(uint64_t word) {
    return quelt_header_is_valid(word) && quelt_header_get_cmd(&word) == QUELT_CMD_ENCRYPTION;
}
}  // namespace

EncryptionModule::EncryptionModule(const EncryptionSetup& setup, std::unique_ptr<Module> inner)
    : Module(kTypeEncryption, setup.id), setup_(setup), inner_(std::move(inner)) {
    // Keys the configuration generator from init_key before any message is handled.
    reset();
}

// Each copy gets its own clone of the inner module. The state and generators are copied member by
// member.
EncryptionModule::EncryptionModule(const EncryptionModule& other)
    : Module(other),
      setup_(other.setup_),
      inner_(other.inner_ ? other.inner_->clone() : nullptr),
      state_(other.state_),
      conf_(other.conf_),
      down_(other.down_),
      up_(other.up_) {}

void EncryptionModule::set_emitter(Emitter emit) {
    // This module sends nothing itself, so only the inner module receives the emitter.
    if (inner_) inner_->set_emitter(std::move(emit));
}

void EncryptionModule::reset() {
    state_ = EncryptionState{};
    // Re-keying here means a configure after reset must be enciphered from the start of the
    // generator again.
    conf_.init(quelt::crypto::cipher_config_key_iv(setup_.init_key));
    down_.wipe();
    up_.wipe();
}

void EncryptionModule::configure(const Message& in, Message& answer) {
    // Refusal returns before the block is deciphered, so the configuration generator does not
    // advance.
    if (state_.configured) {
        answer.payload = {kRefused | kConfigured};
        return;
    }
    uint64_t block[3];
    // handle() has already checked that there are exactly three payload words.
    std::memcpy(block, in.payload.data(), sizeof block);
    conf_.xor_words(block, 3);
    // 21 bytes right-aligned in 24, most significant byte first: key bytes 0..19, algorithm.
    uint8_t bytes[24];
    // Byte 8w+b is byte b counted from the most significant end of word w. With block[0] =
    // 0x0011223344556677, bytes[0] is 0x00 and bytes[7] is 0x77.
    for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 8; ++b)
            bytes[8 * w + b] = static_cast<uint8_t>(block[w] >> (56 - 8 * b));
    const uint8_t algorithm = bytes[23];
    // The algorithm must be 1..8 with bit algorithm−1 set in supp_algorithms, so 0x05 allows
    // algorithms 1 and 3. A refusal here comes after the generator has already advanced.
    if (algorithm == 0 || algorithm > 8 || !(setup_.supp_algorithms >> (algorithm - 1) & 1)) {
        answer.payload = {kRefused};
        return;
    }
    // The key starts at byte 3, after the three padding bytes.
    std::memcpy(state_.comm_key.data(), bytes + 3, state_.comm_key.size());
    state_.algorithm = algorithm;
    // Both directions are keyed from the same key but advance separately.
    const auto k = quelt::crypto::cipher_comm_key_iv(state_.comm_key.data());
    down_.init(k);
    up_.init(k);
    state_.words_deciphered = state_.words_enciphered = 0;
    state_.configured = true;
    answer.payload = {kConfigured};
}

Outcome EncryptionModule::handle(const Message& in, std::vector<Message>& replies) {
    const uint8_t param = quelt_header_get_param(&in.header);
    if (quelt_header_get_cmd(&in.header) != QUELT_CMD_ENCRYPTION || param < kIdentify ||
        param > kReset)
        return Outcome::unknown_command;
    // A wrong length is rejected before configure() copies three words.
    if (param == kConfigure && in.payload.size() != 3) return Outcome::malformed;
    Message answer;
    if (param == kIdentify) {
        // supp_algorithms sits in the low bits, configured in bit 8, init_key from bit 9, and
        // module_version from bit 41.
        const uint64_t info = setup_.supp_algorithms | uint64_t{state_.configured} << 8 |
                              uint64_t{setup_.init_key} << 9 |
                              uint64_t{setup_.module_version} << 41;
        answer.payload = {identify_word0(), info};
    } else if (param == kConfigure) {
        configure(in, answer);
    } else {
        // A reset is always accepted, configured or not.
        reset();
        answer.payload = {0};
    }
    // The answer echoes the command, parameter and tag. Its length follows the payload.
    answer.header = quelt_header_create(QUELT_CMD_ENCRYPTION, param,
                                        static_cast<uint16_t>(answer.payload.size()),
                                        quelt_header_get_tag(&in.header));
    replies.push_back(std::move(answer));
    return Outcome::handled;
}

bool EncryptionModule::ciphers(uint64_t first_word) const {
    return state_.configured && !is_own_message(first_word);
}

void EncryptionModule::open_downstream(uint64_t* words, size_t n) {
    // A single-word message has nothing to decipher, because the first word always stays clear.
    if (n < 2 || !ciphers(words[0])) return;
    down_.xor_words(words + 1, n - 1);
    state_.words_deciphered += n - 1;
}

void EncryptionModule::seal_upstream(uint64_t* words, size_t n) {
    // Goes through seals(), so sealing the whole message and sealing it in pieces follow the same
    // rule.
    if (seals(words[0], n)) seal_span(words + 1, n - 1);
}

void EncryptionModule::seal_span(uint64_t* words, size_t count) {
    // The generator advances with each word, so the spans must come in message order and each only
    // once.
    up_.xor_words(words, count);
    state_.words_enciphered += count;
}

Module* behind_encryption(Module* m) {
    while (auto* e = encryption_of(m)) m = e->inner();
    return m;
}

}  // namespace vemu
