// Encryption module model (type 16). It sits in front of the module at its address (a router,
// usually) and en- and deciphers the traffic of that module and of everything behind it.
//
// Hardware-side choices (the host follows the same ones):
//   - own messages: command 0x07 with parameter 1 identify, 2 configure (3 words enciphered with
//     the configuration generator), 3 reset; answers carry the same command and parameter;
//   - the first word of a message that reaches the module stays clear; once configured, every
//     later word is ciphered (downstream generator towards the tree, upstream generator towards
//     the host), except for the module's own messages, which travel in clear both ways so that
//     a module configured by an earlier session can be reset;
//   - status word: bit 0 refused, bit 1 configured. A configure while configured is refused
//     (3); an algorithm outside supp_algorithms is refused (1); reset answers 0;
//   - the configuration generator is keyed from init_key at start and after each reset and
//     advances over every configuration block received.
#pragma once

#include <memory>

#include "emu/encryption_model.h"
#include "emu/models.h"
#include "word_cipher.h"

namespace vemu {

class EncryptionModule : public Module {
  public:
    EncryptionModule(const EncryptionSetup& setup, std::unique_ptr<Module> inner);
    EncryptionModule(const EncryptionModule& other);
    std::unique_ptr<Module> clone() const override {
        return std::make_unique<EncryptionModule>(*this);
    }
    // Messages of command 0x07 to this address; the tree hands all others to inner().
    Outcome handle(const Message& in, std::vector<Message>& replies) override;
    EncryptionModule* as_encryption() override { return this; }
    void set_emitter(Emitter emit) override;

    Module* inner() const { return inner_.get(); }
    // words[0] is the first word of a message that reaches the module; the rest is deciphered
    // (towards the tree) or enciphered (towards the host) when the rule above says so.
    void open_downstream(uint64_t* words, size_t n);
    void seal_upstream(uint64_t* words, size_t n);
    // The same in pieces: seals(words[0], n) tells whether the message words[0 .. n) is sealed;
    // if so, seal_span() enciphers its words after words[0] in order, a stretch at a time.
    bool seals(uint64_t first_word, size_t n) const { return n >= 2 && ciphers(first_word); }
    void seal_span(uint64_t* words, size_t count);
    EncryptionState state() const { return state_; }

  private:
    bool ciphers(uint64_t first_word) const;
    void reset();
    void configure(const Message& in, Message& answer);

    EncryptionSetup setup_;
    std::unique_ptr<Module> inner_;
    EncryptionState state_;
    quelt::crypto::WordCipher conf_, down_, up_;
};

// The module at a place in the tree with the encryption modules in front of it taken off.
Module* behind_encryption(Module* m);

}  // namespace vemu
