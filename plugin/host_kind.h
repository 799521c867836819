// HostKind_e: the hosts whose quirks the plug-in works around, and ClassifyHost, which names the
// host from its product and vendor texts.
#pragma once

#include <cstdint>

// Hosts whose quirks the plug-in works around; 3 and 7 are not used.
enum HostKind_e : int32_t {
    kHostCubase = 0,
    kHostProTools = 1,
    kHostLogic = 2,
    kHostOrion = 4,
    kHostLive = 5,
    kHostFruity = 6,
    kHostMakingWaves = 8,
    kHostMultitrackStudio = 9,
    kHostSingerSongWriter = 10,
    kHostCakewalk = 11,
    kHostSamplitude = 12,
    kHostTracktion = 13,
    kHostGarageBand = 14,
    kHostReaper = 15,
    kHostReceptor = 16,
    kHostChainer = 17,
    kHostFxTeleportServer = 18,
    kHostKore = 19,
    kHostOther = 20,
};

// The answer of the host-detection walk for a product and a vendor text (no host needed).
HostKind_e ClassifyHost(const char* product, const char* vendor);
