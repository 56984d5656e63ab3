// The message types the management firmware answers from the start: echo, firmware revision,
// the power rails and the temperature monitor set-up.
#include "emu/mgmt_firmware.h"

namespace vemu {

namespace {

using Answer = MgmtFirmware::Answer;
using Board = MgmtFirmware::Board;
using Request = MgmtFirmware::Request;

MgmtFirmware::Handler switch_rail(bool MgmtFirmware::Board::*rail, bool on) {
    return [rail, on](Board& b, const Request&) -> std::optional<Answer> {
        b.*rail = on;
        return Answer{};
    };
}

// The 12 V rails are chosen by a 16-bit little-endian selector.
MgmtFirmware::Handler switch_p12v(bool on) {
    return [on](Board& b, const Request& r) -> std::optional<Answer> {
        if (r.payload.size() < 2) return MgmtFirmware::error("E_MBOX_INVALID_LENGTH");
        b.p12v[static_cast<uint16_t>(r.payload[0] | (r.payload[1] << 8))] = on;
        return Answer{};
    };
}

}  // namespace

MgmtFirmware::MgmtFirmware(std::string revision) {
    board_.revision = std::move(revision);
    handlers_[kMsgEcho] = [](Board&, const Request& r) -> std::optional<Answer> {
        return Answer{kMgmtAck, r.payload};
    };
    handlers_[kMsgFwRevision] = [](Board& b, const Request&) -> std::optional<Answer> {
        Answer a;
        a.payload.assign(b.revision.begin(), b.revision.end());
        a.payload.push_back(0);
        return a;
    };
    handlers_[kMsgP3v3Off] = switch_rail(&Board::p3v3, false);
    handlers_[kMsgP3v3On] = switch_rail(&Board::p3v3, true);
    handlers_[kMsgP3v3AuxOff] = switch_rail(&Board::p3v3_aux, false);
    handlers_[kMsgP3v3AuxOn] = switch_rail(&Board::p3v3_aux, true);
    handlers_[kMsgP12vOff] = switch_p12v(false);
    handlers_[kMsgP12vOn] = switch_p12v(true);
    // The monitor set-up is not answered; the host does not wait for one.
    handlers_[kMsgTempMonitor] = [](Board& b, const Request& r) -> std::optional<Answer> {
        b.temp_monitor_requests.push_back(r.payload);
        return std::nullopt;
    };
}

}  // namespace vemu
