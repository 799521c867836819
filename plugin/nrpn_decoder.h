// NrpnState_s: the non-registered-parameter decoder of one MIDI channel. It follows the parameter
// selects (controllers 99 and 98) and turns the data entries that follow (6 and 38) into one NRPN
// number and value. The engine keeps sixteen of them, one per channel, on the audio thread.
#pragma once

#include <cstdint>

struct NrpnState_s {
    // A first data entry must follow its select within this many milliseconds.
    static constexpr uint32_t kSelectWindowMs = 1000;
    static constexpr int32_t kMaxNumber = 16383;

    int32_t msb = -1;
    int32_t lsb = -1;
    // Milliseconds of the last select; -1 once a data entry was taken (or before any select).
    int64_t selectTime = -1;
    int32_t dataMsb = 0;

    void Reset()
    {
        msb = -1;
        lsb = -1;
        selectTime = -1;
        dataMsb = 0;
    }

    // True when an NRPN value arrived: `controller` becomes the NRPN number (0..16383) and `value`
    // its value (0..127 for a coarse entry, 0..16383 with the fine one). False leaves both as they
    // were and the controller goes on as a plain one. A registered-parameter select (100/101), and
    // the "null" select 127/127, end the selection, so later data entries are not taken for it.
    bool Decode(int32_t channel, int32_t& controller, int32_t& value, uint32_t nowMs);
};
