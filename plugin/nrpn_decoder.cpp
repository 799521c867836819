// NrpnState_s: decoding NRPN selects and data entries of one channel.
#include "plugin/nrpn_decoder.h"

#include <algorithm>

bool NrpnState_s::Decode(int32_t channel, int32_t& controller, int32_t& value, uint32_t nowMs)
{
    if (channel < 0 || channel > 15)
        return false;
    switch (controller) {
    case 99:
        selectTime = nowMs;
        msb = value;
        break;
    case 98:
        selectTime = nowMs;
        lsb = value;
        break;
    case 100:
    case 101:
        // A registered parameter is chosen now: the data entries are its own.
        Reset();
        return false;
    default:
        break;
    }
    if (msb == 127 && lsb == 127) {
        Reset();
        return false;
    }
    if (selectTime >= 0 && nowMs - static_cast<uint32_t>(selectTime) >= kSelectWindowMs)
        return false;
    if (msb < 0 || lsb < 0 || (controller != 6 && controller != 38))
        return false;
    const int32_t number = std::clamp(msb * 128 + lsb, 0, kMaxNumber);
    if (controller == 6) {
        dataMsb = value;
        value = std::clamp(value, 0, 127);
    } else {
        value = std::clamp(value + dataMsb * 128, 0, kMaxNumber);
    }
    controller = number;
    selectTime = -1;
    return true;
}
