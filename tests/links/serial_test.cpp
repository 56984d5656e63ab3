// The serial link on a pseudo-terminal: words assembled from any chunking, line settings.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quelt/quelt.h"
#include "quelt_core/domain_fixture.h"

using namespace std::chrono_literals;
using testsupport::Addr;
using testsupport::Config;
using testsupport::hdr;
using testsupport::routed;

namespace {

// The far end of the line as a bare pseudo-terminal master, so a test controls every byte.
class SerialLink : public ::testing::Test {
  protected:
    // Opens a pseudo-terminal pair in raw mode; the slave's name becomes the device the backend
    // opens, while the test reads and writes the master itself. cfmakeraw switches off line
    // editing and byte translation, so every byte passes unchanged.
    void SetUp() override {
        termios raw{};
        cfmakeraw(&raw);
        char name[256] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, &raw, nullptr), 0);
        device_ = name;
    }
    // The domain is closed before either pseudo-terminal end. The debug flags are reset to 0
    // because quelt_set_debug_flags takes no domain, so a setting made in one test would otherwise
    // carry into the next.
    void TearDown() override {
        EXPECT_EQ(quelt_close(&domain_), E_QUELT_OK);
        ::close(master_);
        ::close(slave_);
        quelt_set_debug_flags(0);
    }
    // Splices the caller's settings into the serial block: open("use_rtscts = \"no\";") gives
    // backends = { serial = { device = "<pty name>"; use_rtscts = "no"; }; }. config_ keeps the
    // parsed text alive for as long as domain_ may use it.
    quelt_status open(const std::string& settings) {
        config_ =
            std::make_unique<Config>("backend = \"serial\";\nbackends = { serial = { device = \"" +
                                     device_ + "\"; " + settings + " }; };\n");
        return quelt_open_by_config_handle(&domain_, config_->get());
    }

    // Declared before the domain, so lines logged during open and close are captured too.
    testsupport::LogCapture log_;
    std::unique_ptr<Config> config_;
    quelt_domain* domain_ = nullptr;
    int master_ = -1, slave_ = -1;
    std::string device_;
};

TEST_F(SerialLink, WordsArriveWhateverTheChunking) {
    ASSERT_EQ(open("use_rtscts = \"no\";"), E_QUELT_OK);
    // The routed message for address {1, 0} is a command-0x20 header carrying three payload words.
    auto words = routed({1, 0}, hdr(0x20, 3), {0x1122334455667788ull, 0x99, ~0ull});
    const auto* bytes = reinterpret_cast<const char*>(words.data());
    // Four 8-byte words give 32 bytes.
    size_t n = words.size() * 8;
    // Pieces of 1, 2, 3, ... bytes, with pauses longer than the read's idle poll in between.
    for (size_t at = 0, piece = 1; at < n; at += piece, ++piece) {
        // The last piece is cut short. Pieces 1 to 7 cover 28 bytes, so piece 8 takes min(8, 32 -
        // 28) = 4.
        size_t len = std::min(piece, n - at);
        ASSERT_EQ(::write(master_, bytes + at, len), ssize_t(len));
        // Pieces 3 and 6 end at byte offsets 6 and 21. Both are inside a word, so the long pauses
        // split word 0 and word 2 across a gap.
        std::this_thread::sleep_for(piece % 3 == 0 ? 300ms : 5ms);
    }
    quelt_msg answer[4];
    // answer[1] and answer[3] are the first and last payload words. If either matches, no byte was
    // lost or shifted by the chunking.
    ASSERT_EQ(quelt_read_timeout(domain_, Addr{1, 0}, answer, 4, 5000), E_QUELT_OK);
    EXPECT_EQ(answer[1], 0x1122334455667788ull);
    EXPECT_EQ(answer[3], ~0ull);
    // The reader must never have rejected a word assembled from these pieces.
    EXPECT_EQ(log_.count_containing("Bad data"), 0u);
}

TEST_F(SerialLink, WritesReachTheLineLeastSignificantByteFirst) {
    ASSERT_EQ(open("use_rtscts = \"no\";"), E_QUELT_OK);
    quelt_msg request = hdr(QUELT_CMD_IDENTIFY, 0);
    ASSERT_EQ(quelt_write(domain_, Addr{}, &request), E_QUELT_OK);
    uint8_t b[8];
    // Only the first of the eight bytes is checked: the command code must lead on the line.
    ASSERT_EQ(::read(master_, b, 8), 8);
    EXPECT_EQ(b[0], QUELT_CMD_IDENTIFY);
}

TEST_F(SerialLink, WriteToALineThatTakesNothingFailsInsteadOfHanging) {
    ASSERT_EQ(open("use_rtscts = \"no\";"), E_QUELT_OK);
    // Nobody reads the far end: the line's buffer fills and stays full.
    std::vector<quelt_msg> msg(65534, 0);
    msg[0] = hdr(0x21, 65533);
    // The write must return an error, and exactly one error line must be logged for it.
    EXPECT_EQ(quelt_write(domain_, Addr{1, 7}, msg.data()), E_QUELT_BACKEND_WRITE_FAILED);
    EXPECT_EQ(log_.count_containing("Write to serial device failed - error code"), 1u);
}

TEST_F(SerialLink, MissingHandshakeSettingIsAssumedWithAWarning) {
    // Set before open so that messages written during the open are emitted.
    quelt_set_debug_flags(QUELT_DEBUG_BACKEND);
    // An empty settings string leaves use_rtscts out entirely.
    ASSERT_EQ(open(""), E_QUELT_OK);
    EXPECT_EQ(log_.count_containing("assuming 'backends.serial.use_rtscts=\"yes\";'"), 1u);
    EXPECT_EQ(log_.count_containing("RTS/CTS is enabled"), 1u);
}

TEST_F(SerialLink, HandshakeOnlyForExactlyYes) {
    quelt_set_debug_flags(QUELT_DEBUG_BACKEND);
    // "YES" differs from "yes" only in case, yet the handshake stays off.
    ASSERT_EQ(open("use_rtscts = \"YES\";"), E_QUELT_OK);
    EXPECT_EQ(log_.count_containing("RTS/CTS is disabled"), 1u);
    termios t{};
    // The line settings are read back from the slave end: CRTSCTS clear, CSTOPB set for two stop
    // bits, and eight data bits.
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
}

// Like the backend's other warnings, this one speaks at debug bit 0x2 only.
TEST_F(SerialLink, RateTheLineCannotTakeIsWarnedWithTheRateReadBack) {
    // Without the debug flag, the same rate problem logs nothing.
    ASSERT_EQ(open("baud = 2500001; use_rtscts = \"no\";"), E_QUELT_OK);
    EXPECT_EQ(log_.count_containing("Try setting a lower baudrate"), 0u);
    // Reopening with only the flag changed shows that the warning depends on the flag alone.
    ASSERT_EQ(quelt_close(&domain_), E_QUELT_OK);
    quelt_set_debug_flags(QUELT_DEBUG_BACKEND);
    ASSERT_EQ(open("baud = 2500001; use_rtscts = \"no\";"), E_QUELT_OK);
    // The warning names 2500000, not the 2500001 that was asked for.
    EXPECT_EQ(
        log_.count_containing("WARNING : quelt_backend_serial_open(): 2500000.\n\tTry setting "
                              "a lower baudrate"),
        1u);
}

}  // namespace

namespace {
// No pseudo-terminal here: an empty configuration must still log the default device and rate.
TEST(SerialDefaults, WithoutSettingsTheUsbSerialDeviceIsOpenedAtTwoMegabaud) {
    testsupport::LogCapture log;
    quelt_set_debug_flags(QUELT_DEBUG_BACKEND);
    Config config("");
    quelt_domain* domain = nullptr;
    quelt_status s = quelt_open_by_config_handle(&domain, config.get());
    quelt_close(&domain);
    quelt_set_debug_flags(0);
    EXPECT_EQ(log.count_containing("called, using device /dev/ttyUSB0 at 2000000 baud"), 1u);
    // The open succeeds or fails depending on whether the device exists. The failure line is
    // checked only on the failing path.
    if (s != E_QUELT_OK) {  // no such cable on this machine
        EXPECT_EQ(log.count_containing("FAILED to open COMM port /dev/ttyUSB0: "), 1u);
    }
}
}  // namespace
