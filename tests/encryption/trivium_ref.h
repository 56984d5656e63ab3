// Plain bit-serial Trivium, written from the cipher's published description, one state bit per
// byte and one clock per keystream bit. Only for checking the bit-sliced core.
#ifndef TESTS_ENCRYPTION_TRIVIUM_REF_H
#define TESTS_ENCRYPTION_TRIVIUM_REF_H

#include <array>
#include <cstdint>
#include <cstring>

class RefTrivium {
  public:
    RefTrivium(const std::uint8_t key[10], const std::uint8_t iv[10]) {
        // eSTREAM byte interface: key bit n (bit n % 8 of byte n / 8) is state bit s_(80-n).
        for (int n = 0; n < 80; ++n) {
            s_[80 - n] = (key[n / 8] >> (n % 8)) & 1;
            s_[93 + 80 - n] = (iv[n / 8] >> (n % 8)) & 1;
        }
        s_[286] = s_[287] = s_[288] = 1;
        for (int i = 0; i < 4 * 288; ++i) clock();
    }

    int clock() {
        int t1 = s_[66] ^ s_[93];
        int t2 = s_[162] ^ s_[177];
        int t3 = s_[243] ^ s_[288];
        const int z = t1 ^ t2 ^ t3;
        t1 ^= (s_[91] & s_[92]) ^ s_[171];
        t2 ^= (s_[175] & s_[176]) ^ s_[264];
        t3 ^= (s_[286] & s_[287]) ^ s_[69];
        std::memmove(&s_[2], &s_[1], 287);
        s_[1] = static_cast<std::uint8_t>(t3);
        s_[94] = static_cast<std::uint8_t>(t1);
        s_[178] = static_cast<std::uint8_t>(t2);
        return z;
    }

    // First keystream bit in bit 0.
    std::uint8_t next_byte() {
        int b = 0;
        for (int j = 0; j < 8; ++j) b |= clock() << j;
        return static_cast<std::uint8_t>(b);
    }

  private:
    std::array<std::uint8_t, 289> s_{};  // s_[1] .. s_[288]
};

#endif
