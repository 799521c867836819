// `WaveROM3C_c`: wave list, wave recipes and per-layer mixing (see wave_module.h).
#include "sources/wave_module.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/parameter_table.h"

namespace {

// Builds a bank of waves 0 to 100 from harmonic recipes and mixes two of them per layer into
// tables that notes are played from. The list texts are made once and feed the wave list, which in
// turn feeds the parameter table. A parameter change leads through ParameterChanged to BlendWaves,
// which writes a layer's zone tables from the current wave set while holding mixLock. The note
// lookups read the same two range values as the mix, so the pitch factor and zone they return fit
// the table that was written.
constexpr int32_t kWaves = WaveROM3_c::kWaves;

// Waves 30..75: (harmonic, amplitude) pairs.
struct PairWave_s {
    // Only the first `count` pairs are read, and the initialiser leaves the rest zero. The count
    // has to match the pairs written in the row and cannot pass 32.
    int32_t count;
    struct { int32_t harmonic; float amplitude; } pairs[32];
};
// Row order is the wave number: row 0 is wave 30, and the name is the wave number minus 25, so
// Spectr05. Amplitudes are used as they stand, unlike the divisors of waves 0 to 29. Near-equal
// neighbours are separate waves: Spectr07 and Spectr08 differ only at harmonics 10 and 13.
const PairWave_s kPairWaves[46] = {
    {7, {{1, 1.00f}, {3, 0.74f}, {6, 1.00f}, {8, 0.27f}, {9, 0.11f}, {13, 0.53f}, {18, 0.01f}}},  // Spectr05
    {10, {{1, 1.00f}, {3, 0.74f}, {6, 1.00f}, {8, 0.27f}, {9, 0.11f}, {13, 0.53f}, {18, 0.01f}, {21, 0.05f}, {25, 0.03f}, {29, 0.02f}}},  // Spectr06
    {26, {{1, 1.00f}, {2, 0.21f}, {3, 0.39f}, {4, 0.79f}, {5, 0.05f}, {7, 0.26f}, {8, 0.48f}, {10, 0.21f}, {11, 0.54f}, {12, 0.29f}, {13, 0.93f}, {14, 0.49f}, {16, 0.09f}, {17, 0.75f}, {18, 0.66f}, {19, 0.57f}, {20, 0.11f}, {22, 1.00f}, {23, 0.62f}, {25, 0.01f}, {26, 0.65f}, {27, 0.64f}, {28, 0.98f}, {30, 0.55f}, {31, 0.86f}, {32, 0.06f}}},  // Spectr07
    {26, {{1, 1.00f}, {2, 0.21f}, {3, 0.39f}, {4, 0.79f}, {5, 0.05f}, {7, 0.26f}, {8, 0.48f}, {10, 0.15f}, {11, 0.54f}, {12, 0.29f}, {13, 0.01f}, {14, 0.49f}, {16, 0.09f}, {17, 0.75f}, {18, 0.66f}, {19, 0.57f}, {20, 0.11f}, {22, 1.00f}, {23, 0.62f}, {25, 0.01f}, {26, 0.65f}, {27, 0.64f}, {28, 0.98f}, {30, 0.55f}, {31, 0.86f}, {32, 0.06f}}},  // Spectr08
    {10, {{1, 1.00f}, {2, 0.67f}, {5, 0.83f}, {6, 0.20f}, {8, 0.83f}, {9, 0.10f}, {10, 0.58f}, {13, 0.33f}, {15, 0.17f}, {16, 0.83f}}},  // Spectr09
    {10, {{1, 1.00f}, {2, 0.67f}, {5, 0.76f}, {6, 0.20f}, {8, 0.83f}, {9, 0.10f}, {10, 0.58f}, {13, 0.33f}, {15, 0.28f}, {16, 0.83f}}},  // Spectr10
    {9, {{1, 1.00f}, {9, 0.09f}, {10, 0.29f}, {11, 0.48f}, {12, 0.62f}, {13, 0.73f}, {14, 0.81f}, {15, 0.89f}, {16, 1.00f}}},  // Spectr11
    {9, {{1, 1.00f}, {9, 0.09f}, {10, 0.29f}, {11, 0.48f}, {12, 0.42f}, {13, 0.73f}, {14, 0.81f}, {15, 0.89f}, {16, 0.98f}}},  // Spectr12
    {26, {{1, 1.00f}, {3, 0.51f}, {4, 0.87f}, {5, 0.47f}, {6, 0.06f}, {8, 0.51f}, {9, 0.44f}, {11, 0.70f}, {12, 0.49f}, {13, 0.81f}, {14, 0.61f}, {15, 0.46f}, {17, 0.06f}, {18, 0.90f}, {19, 0.30f}, {20, 0.55f}, {22, 0.25f}, {23, 0.85f}, {24, 0.14f}, {25, 0.69f}, {26, 0.14f}, {27, 0.72f}, {28, 0.30f}, {30, 0.75f}, {31, 0.96f}, {32, 0.97f}}},  // Spectr13
    {26, {{1, 1.00f}, {3, 0.51f}, {4, 0.87f}, {5, 0.47f}, {6, 0.06f}, {8, 0.51f}, {9, 0.44f}, {11, 0.70f}, {12, 0.49f}, {13, 0.37f}, {14, 0.61f}, {15, 0.46f}, {17, 0.06f}, {18, 0.90f}, {19, 0.30f}, {20, 0.55f}, {22, 0.25f}, {23, 0.85f}, {24, 0.14f}, {25, 0.06f}, {26, 0.14f}, {27, 0.72f}, {28, 0.30f}, {30, 0.75f}, {31, 0.96f}, {32, 0.97f}}},  // Spectr14
    {26, {{1, 1.00f}, {2, 0.78f}, {3, 0.51f}, {4, 0.37f}, {5, 0.36f}, {6, 0.78f}, {8, 0.59f}, {10, 0.88f}, {12, 0.22f}, {13, 0.16f}, {16, 0.42f}, {17, 0.97f}, {18, 0.53f}, {20, 0.74f}, {21, 0.85f}, {22, 0.86f}, {23, 0.43f}, {24, 0.14f}, {25, 0.08f}, {26, 0.48f}, {27, 0.42f}, {28, 0.93f}, {29, 0.22f}, {30, 0.59f}, {31, 0.79f}, {32, 0.51f}}},  // Spectr15
    {26, {{1, 1.00f}, {2, 0.78f}, {3, 0.51f}, {4, 0.37f}, {5, 0.36f}, {6, 0.78f}, {8, 0.03f}, {10, 0.88f}, {12, 0.22f}, {13, 0.16f}, {16, 0.42f}, {17, 0.97f}, {18, 0.53f}, {20, 0.74f}, {21, 0.85f}, {22, 0.86f}, {23, 0.43f}, {24, 0.14f}, {25, 0.08f}, {26, 0.48f}, {27, 0.42f}, {28, 0.35f}, {29, 0.22f}, {30, 0.59f}, {31, 0.79f}, {32, 0.51f}}},  // Spectr16
    {22, {{1, 1.00f}, {2, 0.48f}, {3, 0.53f}, {4, 0.27f}, {5, 0.35f}, {6, 0.81f}, {7, 0.06f}, {8, 0.27f}, {11, 0.17f}, {12, 0.71f}, {13, 0.65f}, {14, 0.74f}, {15, 0.28f}, {16, 0.06f}, {17, 0.02f}, {18, 0.71f}, {19, 0.02f}, {20, 0.49f}, {21, 0.29f}, {26, 0.52f}, {27, 0.16f}, {28, 0.74f}}},  // Spectr17
    {22, {{1, 1.00f}, {2, 0.48f}, {3, 0.53f}, {4, 0.47f}, {5, 0.35f}, {6, 0.81f}, {7, 0.06f}, {8, 0.27f}, {11, 0.17f}, {12, 0.71f}, {13, 0.65f}, {14, 0.74f}, {15, 0.28f}, {16, 0.06f}, {17, 0.02f}, {18, 0.71f}, {19, 0.02f}, {20, 0.19f}, {21, 0.29f}, {26, 0.52f}, {27, 0.16f}, {28, 0.74f}}},  // Spectr18
    {11, {{1, 1.00f}, {3, 0.81f}, {7, 0.25f}, {9, 0.74f}, {17, 0.63f}, {18, 0.67f}, {19, 0.03f}, {20, 0.63f}, {21, 0.23f}, {23, 0.30f}, {24, 0.23f}}},  // Spectr19
    {11, {{1, 1.00f}, {3, 0.81f}, {7, 0.25f}, {9, 0.02f}, {17, 0.69f}, {18, 0.67f}, {19, 0.03f}, {20, 0.63f}, {21, 0.23f}, {23, 0.30f}, {24, 0.23f}}},  // Spectr20
    {26, {{1, 1.00f}, {2, 0.20f}, {3, 0.41f}, {4, 0.29f}, {5, 0.19f}, {6, 0.75f}, {8, 0.41f}, {10, 0.89f}, {11, 0.44f}, {12, 0.54f}, {13, 0.46f}, {15, 0.02f}, {16, 0.12f}, {17, 0.17f}, {18, 0.89f}, {19, 0.29f}, {20, 0.03f}, {21, 0.83f}, {22, 0.59f}, {23, 0.38f}, {24, 0.21f}, {25, 0.50f}, {27, 0.99f}, {30, 0.96f}, {31, 0.01f}, {32, 0.64f}}},  // Spectr21
    {26, {{1, 1.00f}, {2, 0.20f}, {3, 0.41f}, {4, 0.29f}, {5, 0.21f}, {6, 0.75f}, {8, 0.41f}, {10, 0.89f}, {11, 0.44f}, {12, 0.54f}, {13, 0.46f}, {15, 0.02f}, {16, 0.77f}, {17, 0.17f}, {18, 0.89f}, {19, 0.29f}, {20, 0.03f}, {21, 0.83f}, {22, 0.59f}, {23, 0.38f}, {24, 0.21f}, {25, 0.50f}, {27, 0.99f}, {30, 0.96f}, {31, 0.01f}, {32, 0.64f}}},  // Spectr22
    {20, {{1, 1.00f}, {2, 0.44f}, {4, 0.25f}, {6, 0.68f}, {7, 0.57f}, {8, 0.66f}, {10, 0.73f}, {13, 0.67f}, {14, 0.75f}, {15, 0.21f}, {16, 0.12f}, {17, 0.01f}, {18, 0.26f}, {19, 0.22f}, {20, 0.74f}, {21, 0.43f}, {22, 0.22f}, {23, 0.16f}, {27, 0.14f}, {28, 0.89f}}},  // Spectr23
    {20, {{1, 1.00f}, {2, 0.44f}, {4, 0.25f}, {6, 0.68f}, {7, 0.13f}, {8, 0.66f}, {10, 0.73f}, {13, 0.67f}, {14, 0.75f}, {15, 0.21f}, {16, 0.12f}, {17, 0.01f}, {18, 0.26f}, {19, 0.22f}, {20, 0.74f}, {21, 0.43f}, {22, 0.22f}, {23, 0.16f}, {27, 0.14f}, {28, 0.89f}}},  // Spectr24
    {7, {{1, 1.00f}, {6, 0.16f}, {7, 0.87f}, {12, 0.93f}, {17, 0.94f}, {18, 0.32f}, {20, 0.11f}}},  // Spectr25
    {7, {{1, 1.00f}, {6, 0.46f}, {7, 0.87f}, {12, 0.93f}, {17, 0.94f}, {18, 0.32f}, {20, 0.97f}}},  // Spectr26
    {20, {{1, 1.00f}, {3, 0.48f}, {4, 0.06f}, {5, 0.68f}, {6, 0.22f}, {7, 0.44f}, {8, 0.24f}, {9, 0.38f}, {10, 0.72f}, {11, 0.72f}, {15, 0.89f}, {16, 0.93f}, {18, 0.11f}, {19, 0.62f}, {20, 0.05f}, {23, 0.09f}, {24, 0.12f}, {25, 0.39f}, {28, 0.06f}, {29, 0.90f}}},  // Spectr27
    {20, {{1, 1.00f}, {3, 0.59f}, {4, 0.06f}, {5, 0.04f}, {6, 0.22f}, {7, 0.44f}, {8, 0.24f}, {9, 0.38f}, {10, 0.72f}, {11, 0.72f}, {15, 0.89f}, {16, 0.93f}, {18, 0.11f}, {19, 0.62f}, {20, 0.05f}, {23, 0.09f}, {24, 0.12f}, {25, 0.39f}, {28, 0.06f}, {29, 0.90f}}},  // Spectr28
    {20, {{1, 1.00f}, {2, 0.41f}, {3, 0.92f}, {4, 0.62f}, {7, 0.50f}, {8, 0.81f}, {11, 0.61f}, {15, 0.37f}, {16, 0.12f}, {19, 0.93f}, {20, 0.18f}, {21, 0.16f}, {22, 0.19f}, {23, 0.07f}, {25, 0.27f}, {26, 0.20f}, {27, 0.16f}, {28, 0.28f}, {29, 0.80f}, {30, 0.21f}}},  // Spectr29
    {20, {{1, 1.00f}, {2, 0.41f}, {3, 0.92f}, {4, 0.62f}, {7, 0.50f}, {8, 0.81f}, {11, 0.61f}, {15, 0.37f}, {16, 0.27f}, {19, 0.93f}, {20, 0.18f}, {21, 0.16f}, {22, 0.07f}, {23, 0.07f}, {25, 0.27f}, {26, 0.20f}, {27, 0.16f}, {28, 0.28f}, {29, 0.80f}, {30, 0.21f}}},  // Spectr30
    {20, {{1, 1.00f}, {3, 0.65f}, {7, 0.86f}, {9, 0.69f}, {10, 0.34f}, {11, 0.78f}, {12, 0.19f}, {15, 0.32f}, {16, 0.15f}, {17, 0.13f}, {18, 0.16f}, {20, 0.15f}, {21, 0.67f}, {22, 0.68f}, {23, 0.57f}, {24, 0.03f}, {26, 0.84f}, {27, 0.32f}, {29, 0.45f}, {31, 0.84f}}},  // Spectr31
    {20, {{1, 1.00f}, {3, 0.65f}, {7, 0.86f}, {9, 0.69f}, {10, 0.34f}, {11, 0.78f}, {12, 0.19f}, {15, 0.32f}, {16, 0.15f}, {17, 0.13f}, {18, 0.16f}, {20, 0.15f}, {21, 0.67f}, {22, 0.68f}, {23, 0.77f}, {24, 0.03f}, {26, 0.84f}, {27, 0.32f}, {29, 0.84f}, {31, 0.84f}}},  // Spectr32
    {27, {{1, 1.00f}, {3, 0.62f}, {4, 0.76f}, {6, 0.37f}, {7, 0.99f}, {8, 0.46f}, {9, 0.90f}, {10, 0.17f}, {11, 0.83f}, {12, 0.76f}, {13, 0.39f}, {14, 0.71f}, {15, 0.51f}, {16, 0.86f}, {17, 0.33f}, {19, 0.64f}, {20, 0.83f}, {21, 0.89f}, {22, 0.90f}, {23, 0.08f}, {24, 0.59f}, {25, 0.01f}, {26, 0.19f}, {27, 0.35f}, {28, 0.30f}, {30, 0.54f}, {31, 0.19f}}},  // Spectr33
    {27, {{1, 1.00f}, {3, 0.62f}, {4, 0.76f}, {6, 0.37f}, {7, 0.99f}, {8, 0.46f}, {9, 0.90f}, {10, 0.17f}, {11, 0.83f}, {12, 0.76f}, {13, 0.39f}, {14, 0.71f}, {15, 0.51f}, {16, 0.86f}, {17, 0.33f}, {19, 0.64f}, {20, 0.83f}, {21, 0.89f}, {22, 0.90f}, {23, 0.08f}, {24, 0.59f}, {25, 0.01f}, {26, 0.19f}, {27, 0.84f}, {28, 0.30f}, {30, 0.01f}, {31, 0.19f}}},  // Spectr34
    {24, {{1, 1.00f}, {3, 0.63f}, {4, 0.37f}, {5, 0.18f}, {6, 0.90f}, {9, 0.28f}, {11, 0.13f}, {12, 0.65f}, {13, 1.00f}, {14, 0.55f}, {15, 0.64f}, {17, 0.92f}, {18, 0.55f}, {19, 0.28f}, {21, 0.82f}, {22, 0.62f}, {23, 0.54f}, {24, 0.31f}, {25, 0.82f}, {27, 0.20f}, {28, 0.34f}, {29, 0.99f}, {31, 0.82f}, {32, 0.70f}}},  // Spectr35
    {24, {{1, 1.00f}, {3, 0.63f}, {4, 0.37f}, {5, 0.18f}, {6, 0.90f}, {9, 0.28f}, {11, 0.57f}, {12, 0.65f}, {13, 1.00f}, {14, 0.55f}, {15, 0.64f}, {17, 0.92f}, {18, 0.55f}, {19, 0.28f}, {21, 0.82f}, {22, 0.62f}, {23, 0.91f}, {24, 0.31f}, {25, 0.82f}, {27, 0.20f}, {28, 0.34f}, {29, 0.99f}, {31, 0.82f}, {32, 0.70f}}},  // Spectr36
    {5, {{1, 1.00f}, {3, 0.30f}, {11, 0.11f}, {12, 0.39f}, {17, 0.47f}}},  // Spectr37
    {5, {{1, 1.00f}, {3, 0.30f}, {11, 0.78f}, {12, 0.36f}, {17, 0.47f}}},  // Spectr38
    {15, {{1, 1.00f}, {2, 0.07f}, {3, 0.24f}, {4, 0.49f}, {6, 0.02f}, {7, 0.35f}, {8, 0.74f}, {11, 0.33f}, {12, 0.51f}, {13, 0.06f}, {14, 0.11f}, {15, 0.02f}, {17, 0.41f}, {18, 0.56f}, {19, 0.73f}}},  // Spectr39
    {15, {{1, 1.00f}, {2, 0.07f}, {3, 0.24f}, {4, 0.49f}, {6, 0.02f}, {7, 0.78f}, {8, 0.74f}, {11, 0.33f}, {12, 0.49f}, {13, 0.06f}, {14, 0.11f}, {15, 0.02f}, {17, 0.41f}, {18, 0.56f}, {19, 0.73f}}},  // Spectr40
    {7, {{1, 1.00f}, {4, 0.73f}, {6, 0.12f}, {9, 0.82f}, {13, 0.06f}, {14, 0.05f}, {15, 0.03f}}},  // Spectr41
    {24, {{1, 1.00f}, {2, 0.77f}, {3, 0.39f}, {4, 0.19f}, {5, 1.00f}, {6, 0.04f}, {7, 0.52f}, {8, 0.76f}, {9, 0.84f}, {10, 0.66f}, {11, 0.58f}, {12, 0.54f}, {13, 1.00f}, {14, 0.76f}, {15, 1.00f}, {16, 1.00f}, {17, 0.71f}, {18, 0.60f}, {19, 0.55f}, {20, 0.52f}, {21, 1.00f}, {22, 0.75f}, {23, 1.00f}, {24, 1.00f}}},  // Spectr42
    {21, {{1, 1.00f}, {2, 0.93f}, {3, 0.38f}, {4, 0.09f}, {5, 0.45f}, {6, 0.21f}, {8, 0.65f}, {9, 0.35f}, {10, 0.18f}, {13, 0.53f}, {14, 0.91f}, {15, 0.56f}, {17, 0.94f}, {18, 0.13f}, {20, 0.05f}, {22, 0.76f}, {25, 0.90f}, {26, 0.15f}, {27, 0.62f}, {28, 0.98f}, {30, 0.54f}}},  // Spectr43
    {21, {{1, 1.00f}, {2, 0.93f}, {3, 0.38f}, {4, 0.09f}, {5, 0.45f}, {6, 0.21f}, {8, 0.65f}, {9, 0.90f}, {10, 0.18f}, {13, 0.53f}, {14, 0.91f}, {15, 0.56f}, {17, 0.94f}, {18, 0.20f}, {20, 0.05f}, {22, 0.76f}, {25, 0.90f}, {26, 0.15f}, {27, 0.62f}, {28, 0.98f}, {30, 0.54f}}},  // Spectr44
    {28, {{1, 1.00f}, {2, 0.50f}, {3, 0.95f}, {4, 0.36f}, {5, 1.00f}, {6, 0.44f}, {7, 0.32f}, {8, 0.36f}, {9, 0.47f}, {10, 0.44f}, {11, 0.52f}, {12, 0.47f}, {13, 0.27f}, {14, 0.18f}, {15, 0.95f}, {16, 0.34f}, {17, 0.75f}, {18, 0.70f}, {19, 0.16f}, {20, 0.73f}, {21, 0.69f}, {22, 0.51f}, {23, 0.60f}, {24, 0.36f}, {25, 0.19f}, {26, 0.74f}, {27, 0.83f}, {28, 0.11f}}},  // Spectr45
    {28, {{1, 1.00f}, {2, 0.45f}, {3, 0.95f}, {4, 0.36f}, {5, 1.00f}, {6, 0.44f}, {7, 0.32f}, {8, 0.71f}, {9, 0.47f}, {10, 0.44f}, {11, 0.52f}, {12, 0.47f}, {13, 0.27f}, {14, 0.18f}, {15, 0.95f}, {16, 0.34f}, {17, 0.75f}, {18, 0.70f}, {19, 0.16f}, {20, 0.73f}, {21, 0.69f}, {22, 0.51f}, {23, 0.60f}, {24, 0.36f}, {25, 0.19f}, {26, 0.74f}, {27, 0.83f}, {28, 0.11f}}},  // Spectr46
    {25, {{1, 1.00f}, {2, 0.63f}, {5, 0.95f}, {6, 0.95f}, {7, 0.25f}, {8, 0.94f}, {9, 0.94f}, {10, 0.90f}, {11, 0.88f}, {12, 0.44f}, {13, 0.24f}, {14, 0.71f}, {16, 0.10f}, {17, 0.47f}, {19, 0.92f}, {20, 0.13f}, {21, 0.82f}, {22, 0.13f}, {23, 0.68f}, {24, 0.74f}, {25, 0.77f}, {26, 0.66f}, {27, 0.25f}, {28, 0.20f}, {29, 0.55f}}},  // Spectr47
    {25, {{1, 1.00f}, {2, 0.63f}, {5, 0.95f}, {6, 0.95f}, {7, 0.47f}, {8, 0.94f}, {9, 0.94f}, {10, 0.90f}, {11, 0.88f}, {12, 0.44f}, {13, 0.24f}, {14, 0.71f}, {16, 0.92f}, {17, 0.47f}, {19, 0.92f}, {20, 0.13f}, {21, 0.82f}, {22, 0.13f}, {23, 0.68f}, {24, 0.74f}, {25, 0.77f}, {26, 0.66f}, {27, 0.25f}, {28, 0.20f}, {29, 0.55f}}},  // Spectr48
    {21, {{1, 1.00f}, {2, 0.41f}, {3, 0.10f}, {4, 0.67f}, {5, 0.43f}, {6, 0.23f}, {7, 0.76f}, {8, 0.27f}, {9, 0.17f}, {12, 0.03f}, {13, 0.74f}, {14, 0.99f}, {15, 0.42f}, {17, 0.98f}, {18, 0.92f}, {22, 0.12f}, {23, 0.60f}, {24, 0.64f}, {25, 0.46f}, {26, 0.34f}, {27, 0.84f}}},  // Spectr49
    {21, {{1, 1.00f}, {2, 0.41f}, {3, 0.10f}, {4, 0.67f}, {5, 0.43f}, {6, 0.23f}, {7, 0.76f}, {8, 0.27f}, {9, 0.17f}, {12, 0.03f}, {13, 0.74f}, {14, 0.99f}, {15, 0.42f}, {17, 0.98f}, {18, 0.92f}, {22, 0.12f}, {23, 0.60f}, {24, 0.67f}, {25, 0.46f}, {26, 0.34f}, {27, 0.57f}}},  // Spectr50
};

// Waves 76..100: percentages of harmonics 1..32.
const int32_t kPercentWaves[25][32] = {
    {100, 0, 0, 0, 0, 0, 0, 0, 0, 34, 0, 46, 24, 11, 0, 77, 0, 0, 0, 42, 0, 35, 18, 8, 0, 54, 0, 44, 28, 6, 0, 59},  // Spectr51
    {100, 4, 0, 28, 14, 38, 23, 31, 0, 4, 23, 0, 9, 0, 0, 1, 19, 0, 2, 15, 13, 0, 0, 1, 13, 0, 1, 0, 10, 0, 6, 0},  // Spectr52
    {100, 30, 0, 0, 54, 28, 27, 0, 0, 0, 50, 42, 46, 34, 0, 0, 14, 41, 39, 0, 15, 10, 9, 37, 38, 38, 0, 17, 0, 27, 11, 6},  // Spectr53
    {100, 78, 41, 40, 58, 0, 15, 14, 0, 4, 38, 32, 0, 7, 0, 34, 14, 27, 0, 17, 11, 24, 0, 0, 1, 15, 6, 17, 10, 18, 0, 17},  // Spectr54
    {100, 0, 80, 32, 9, 15, 5, 19, 0, 26, 30, 12, 0, 29, 28, 0, 41, 19, 0, 42, 0, 17, 13, 7, 38, 0, 9, 11, 2, 0, 30, 11},  // Spectr55
    {100, 46, 12, 38, 3, 0, 0, 0, 24, 0, 1, 18, 16, 10, 12, 0, 13, 3, 0, 8, 1, 0, 0, 7, 0, 7, 0, 0, 3, 3, 10, 6},  // Spectr56
    {100, 16, 0, 63, 0, 32, 0, 6, 0, 20, 0, 10, 6, 4, 0, 0, 0, 15, 8, 0, 19, 0, 1, 0, 16, 16, 11, 10, 0, 7, 0, 6},  // Spectr57
    {100, 0, 0, 0, 43, 0, 15, 5, 25, 9, 2, 3, 0, 0, 16, 15, 5, 7, 10, 13, 5, 0, 11, 10, 10, 7, 0, 11, 12, 2, 0, 2},  // Spectr58
    {100, 18, 29, 35, 0, 0, 0, 0, 28, 20, 0, 7, 25, 9, 4, 17, 14, 19, 0, 21, 0, 0, 8, 1, 17, 0, 8, 12, 12, 0, 0, 0},  // Spectr59
    {100, 74, 66, 48, 1, 0, 0, 29, 31, 0, 5, 0, 5, 0, 0, 18, 9, 0, 6, 9, 1, 4, 0, 12, 0, 2, 11, 8, 7, 4, 5, 1},  // Spectr60
    {100, 0, 22, 0, 1, 22, 0, 15, 25, 24, 11, 1, 0, 12, 18, 15, 7, 15, 6, 9, 0, 0, 12, 9, 0, 13, 1, 10, 0, 0, 0, 0},  // Spectr61
    {100, 43, 0, 0, 22, 22, 26, 2, 3, 10, 0, 18, 4, 0, 24, 0, 1, 0, 8, 9, 1, 0, 7, 0, 1, 8, 16, 16, 0, 12, 7, 0},  // Spectr62
    {100, 21, 22, 54, 0, 51, 0, 57, 0, 0, 9, 59, 0, 38, 38, 2, 0, 0, 0, 0, 37, 7, 1, 18, 21, 0, 33, 24, 0, 19, 30, 0},  // Spectr63
    {100, 17, 0, 78, 14, 34, 0, 22, 50, 56, 0, 0, 52, 0, 9, 38, 39, 0, 40, 0, 15, 0, 14, 14, 0, 0, 37, 25, 0, 20, 0, 7},  // Spectr64
    {100, 34, 0, 63, 56, 0, 1, 0, 20, 42, 0, 44, 28, 0, 1, 0, 0, 48, 45, 41, 39, 24, 15, 0, 16, 0, 0, 7, 1, 19, 0, 16},  // Spectr65
    {100, 40, 0, 34, 28, 33, 25, 0, 20, 7, 1, 0, 0, 0, 0, 3, 18, 0, 23, 0, 0, 7, 0, 25, 23, 7, 1, 3, 10, 0, 5, 15},  // Spectr66
    {100, 96, 81, 90, 71, 82, 79, 76, 73, 62, 67, 53, 60, 57, 44, 51, 48, 45, 41, 37, 33, 29, 26, 23, 20, 16, 14, 11, 8, 6, 2, 3},  // Spectr67
    {100, 48, 1, 0, 62, 18, 45, 4, 1, 37, 36, 0, 0, 0, 41, 12, 0, 38, 5, 23, 33, 38, 16, 35, 40, 38, 15, 23, 9, 3, 30, 3},  // Spectr68
    {100, 56, 80, 26, 0, 72, 4, 24, 0, 58, 0, 0, 8, 0, 10, 32, 0, 0, 3, 21, 43, 5, 0, 0, 25, 8, 0, 33, 19, 0, 23, 25},  // Spectr69
    {100, 0, 0, 58, 36, 38, 34, 0, 35, 1, 0, 0, 16, 22, 6, 0, 6, 0, 3, 1, 0, 0, 13, 0, 0, 16, 17, 11, 10, 2, 3, 3},  // Spectr70
    {100, 29, 5, 0, 56, 41, 4, 41, 62, 26, 52, 44, 1, 46, 0, 22, 0, 29, 24, 37, 20, 16, 0, 0, 5, 0, 0, 0, 24, 7, 20, 0},  // Spectr71
    {100, 70, 0, 10, 44, 1, 1, 0, 0, 18, 24, 23, 22, 0, 1, 11, 0, 14, 17, 7, 11, 0, 11, 6, 14, 8, 9, 4, 14, 8, 4, 0},  // Spectr72
    {100, 71, 17, 0, 12, 0, 61, 12, 0, 5, 0, 29, 10, 0, 19, 42, 3, 11, 0, 0, 15, 1, 24, 0, 0, 0, 0, 15, 33, 8, 1, 10},  // Spectr73
    {100, 57, 50, 33, 43, 60, 2, 35, 0, 10, 41, 3, 0, 10, 10, 0, 26, 0, 0, 4, 0, 6, 21, 13, 20, 6, 0, 1, 0, 18, 12, 0},  // Spectr74
    {100, 72, 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 55, 41, 30, 27, 22, 12, 12, 7, 9, 7, 4, 5, 1, 0, 0, 0, 0, 0, 0, 0},  // Spectr75
};

// The position is the wave number, so the order has to follow the recipes in BuildWaves. The
// parameter defaults 2 and 3 pick Sawtooth and Square1. A name longer than 8 characters would be
// cut in the list entry.
const char* const kClassicNames[26] = {"Sine",     "Triangle", "Sawtooth", "Square1",  "Square2",  "Square3",
                                       "Organ1",   "Organ2",   "Organ3",   "RichSaw1", "RichSaw2", "RichSaw3",
                                       "RichSaw4", "SawSpec1", "SawSpec2", "VintSaw1", "VintSaw2", "VintSaw3",
                                       "SawBass1", "SawBass2", "SawBass3", "SawBass4", "SawBass5", "SawBass6",
                                       "SawBass7", "SawBass8"};

// Gives exactly `width` characters: shorter text is filled with blanks and longer text is cut,
// which keeps the list columns aligned.
std::string Padded(std::string text, size_t width)
{
    text.resize(width, ' ');
    return text;
}

// Entry texts ("Classic  $Sine    "), alias texts ("Sine              ") and the row table of
// the coded list: entry, alias, null per row, then an empty row. Fixed arrays with nothing to
// destroy: the lists keep pointers into them, which a host's thread may still read (a parameter's
// display text) while exit() runs the library's static destructors, and nothing stays behind on the
// heap when the library is unloaded.
struct WaveListTexts_s {
    // Nine characters of category, the $ separator and eight of name. The total of 18 equals the
    // alias length and the width that both wave parameters declare.
    static constexpr size_t kEntryLength = 9 + 1 + 8;
    static constexpr size_t kAliasLength = 18;
    // The extra character stays zero from this initialiser and ends the text, because
    // std::string::copy writes no terminator.
    char entries[kWaves][kEntryLength + 1] = {};
    char aliases[kWaves][kAliasLength + 1] = {};
    // Wave 2 uses rows 6 and 7, and row 8 stays null. The single extra element is the null that
    // ends the list.
    const char* rows[3 * kWaves + 1] = {};

    // Fills the texts and points the rows into this same object. A copy's rows would still point
    // at the original's texts, so the object is handed out by reference only.
    WaveListTexts_s()
    {
        for (int32_t w = 0; w < kWaves; ++w) {
            std::string category, name, alias;
            if (w < 26) {
                category = "Classic";
                name = alias = kClassicNames[w];
            } else {
                // Waves 26..50 fall into SpectralA, 51..75 into SpectralB and the rest into
                // SpectralC. The numbering in the names runs on across the three groups, from
                // Spectr01 at wave 26 to Spectr75 at wave 100.
                category = w <= 50 ? "SpectralA" : w <= 75 ? "SpectralB" : "SpectralC";
                char text[16];
                std::snprintf(text, sizeof text, "Spectr%02d", w - 25);
                name = alias = text;
                // The first nine spectral waves have an alias that differs from the name: wave 26
                // is listed as Spectr01 with the alias Spectra1. From wave 35 on, name and alias
                // are both Spectr10 and up.
                if (w - 25 <= 9) {
                    std::snprintf(text, sizeof text, "Spectra%d", w - 25);
                    alias = text;
                }
            }
            const std::string entry = Padded(category, 9) + "$" + Padded(name, 8);
            const std::string paddedAlias = Padded(alias, kAliasLength);
            // The source is already padded to the full length, so the copy fills the whole field
            // up to the terminator.
            entry.copy(entries[w], kEntryLength);
            paddedAlias.copy(aliases[w], kAliasLength);
            // The third pointer of the row is left alone, since it is already null from the
            // initialiser.
            rows[3 * w] = entries[w];
            rows[3 * w + 1] = aliases[w];
        }
    }
};
// Stops the build if somebody adds a member that needs destroying, such as a std::string, which
// would break the rule above about exit().
static_assert(std::is_trivially_destructible_v<WaveListTexts_s>);

// The texts are built on the first call, which C++ guards against threads racing to be first, and
// later calls return the same object. With a trivial destructor there is nothing to run at exit,
// so the pointers stay valid for as long as the library is loaded.
const WaveListTexts_s& WaveListTexts()
{
    static const WaveListTexts_s texts;
    return texts;
}

// Five cells of three characters for range values -2..2: 32" is -2, 8" is 0 and 2" is 2. Each step
// is one octave, as the factor 2^e in GetZoneForNote shows.
const char kRangeList[] = "32\"16\" 8\" 4\" 2\"";

} // namespace

WaveROM3C_c::WaveROM3C_c()
{
    // Has to happen before DefineParameters, which takes the code and column lists from waveList.
    waveList.Build(WaveListTexts().rows);
}

WaveROM3C_c::~WaveROM3C_c() = default;

void WaveROM3C_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    // The wave lists are built when the module is made, so this table is not a constant.
    const ParameterDef_s parameters[] = {
        {.index = kParamWave1, .name = "Wave 1", .type = kParamList,
         .maximum = kWaves - 1, .value = 2, .width = 18, .list = waveList.GetCodes(), .aliases = waveList.GetColumns()},
        {.index = kParamRange1, .name = "Range 1", .type = kParamList,
         .minimum = -2, .maximum = 2, .width = 3, .list = kRangeList},
        {.index = kParamWave2, .name = "Wave 2", .type = kParamList,
         .maximum = kWaves - 1, .value = 3, .width = 18, .list = waveList.GetCodes(), .aliases = waveList.GetColumns()},
        {.index = kParamRange2, .name = "Range 2", .type = kParamList,
         .minimum = -2, .maximum = 2, .width = 3, .list = kRangeList},
        {.index = kParamBalance, .name = "Balance", .type = kParamNumeric,
         .unit = "0..100", .maximum = 100, .value = 50},
    };
    DeclareParameterTable(holder, sets, {.parametersPerSet = kParamCount, .parameters = parameters, .version = 300});
    // Index -1 stands for the whole row. This mixes the starting values into the layers, so a
    // layer does not wait for its first parameter change; a layer without a row is passed over in
    // ParameterChanged.
    for (int32_t s = 0; s < kLayers; ++s)
        ParameterChanged(s, -1);
}

// The index is ignored because each of the five values affects the whole mix, so any change mixes
// the layer again from the start. A set without a row changes nothing and only reports the active
// state.
bool WaveROM3C_c::ParameterChanged(int32_t set, int32_t)
{
    const Parameter_c* row = GetParameterRow(set);
    if (!row)
        return IsActive();
    BindCurrentSet(set);
    // Balance runs from wave 1 to wave 2: 0 gives wave 1 a weight of 1, 50 gives both 0.5 and 100
    // leaves wave 2 alone.
    BlendWaves(set, row[kParamWave1].GetValue(), row[kParamRange1].GetValue(),
               1.0f - row[kParamBalance].GetNormalized(), row[kParamWave2].GetValue(), row[kParamRange2].GetValue());
    return IsActive();
}

// Mixes two waves of possibly different octave into one table per zone. The wave with the lower
// range is read straight through and fixes the table's pitch; the other is read in larger steps,
// so that it repeats several times within the same table. Nothing is written for an inactive
// module, a layer out of range or a missing wave set.
void WaveROM3C_c::BlendWaves(int32_t layer, int32_t waveA, int32_t rangeA, float weightA, int32_t waveB,
                             int32_t rangeB)
{
    if (!IsActive() || layer < 0 || layer >= kLayers)
        return;
    // Held through the whole mix, so two changes cannot write layers at the same time, and taken
    // before CurrentSetLocked, whose name asks for it.
    std::lock_guard<std::mutex> lock(mixLock);
    // The shared pointer keeps the wave set alive until the mix is done, even if another set
    // becomes current meanwhile.
    std::shared_ptr<const WaveSet_s> set = CurrentSetLocked();
    if (!set)
        return;
    // Equal ranges count wave A as the low one; the distance is then 0 and both waves are read in
    // step. The weights are swapped along with the waves. Wave A at range 1 with weight 0.3 and
    // wave B at range -1 make B the low wave with weight 0.7.
    const bool aIsLow = rangeA <= rangeB;
    const int32_t lowWave = std::clamp(aIsLow ? waveA : waveB, 0, kWaves - 1);
    const int32_t highWave = std::clamp(aIsLow ? waveB : waveA, 0, kWaves - 1);
    const float lowWeight = aIsLow ? weightA : 1.0f - weightA;
    const float highWeight = aIsLow ? 1.0f - weightA : weightA;
    const int32_t d = std::abs(rangeB - rangeA);
    // One octave doubles the step: a distance of 2 gives stride 4 and a shift of 24 semitones.
    // Ranges -2..2 are at most 4 apart, which gives 16 and 48, the upper limits of the two clamps.
    const int32_t stride = std::clamp(static_cast<int32_t>(std::exp2(d) + 0.5), 1, 16);
    const int32_t shift = std::clamp(12 * d, 0, 48);
    WriteLayer(layer, [&](int32_t zone, float* destination) {
        // Zones lie three semitones apart, so zone 4 is mixed for the note 12 above the first.
        const int32_t note = kFirstZoneNote + 3 * zone;
        const float* low = set->Table(ZoneOfNote(note), lowWave);
        // Reading with a stride multiplies the harmonics, so with stride 4 harmonic 10 lands at
        // 40. The source therefore comes from the zone of the note that many semitones higher, the
        // pitch at which this wave will really sound.
        const float* high = set->Table(ZoneOfNote(note + shift), highWave);
        // The index wraps, so a stride of 4 runs through the high wave four times while the low
        // wave runs through once.
        for (int32_t j = 0; j < kTableSize; ++j)
            destination[j] = highWeight * high[(j * stride) % kTableSize] + lowWeight * low[j];
        // The entry past the end repeats the first, so interpolation between neighbours can read
        // across the wrap. The destination needs room for kTableSize + 1 values.
        destination[kTableSize] = destination[0];
    });
}

// Finds the zone and pitch factor for a note from the layer's two ranges. Either output may be
// null. On false both are left untouched, so the caller has to check the result before using them.
bool WaveROM3C_c::GetZoneForNote(int32_t layer, int32_t note, int32_t* zone, float* factor)
{
    if (!IsActive() || layer < 0 || layer >= kLayers)
        return false;
    const Parameter_c* row = GetParameterRow(layer);
    if (!row)
        return false;
    // The lower range counts because BlendWaves writes that wave at stride 1. Taking the higher
    // one would play the whole mix octaves too high.
    const int32_t e = std::clamp(std::min(row[kParamRange1].GetValue(), row[kParamRange2].GetValue()), -2, 2);
    // Range -1 gives 0.5 and range 2 gives 4.
    if (factor)
        *factor = std::exp2(static_cast<float>(e));
    // The zone follows the pitch that will sound, not the key: note 60 at range -1 looks up note
    // 48. The clamp catches the ends, so note 20 at range -2, which would be -4, uses 12.
    if (zone)
        *zone = MapNoteToZone(std::clamp(note + 12 * e, 12, 115));
    return true;
}

// Adds the table itself to the lookup of GetZoneForNote. The results go through locals first, so a
// caller may pass null for either output and the zone is still known for finding the table.
bool WaveROM3C_c::GetTableForNote(int32_t layer, int32_t note, const float** table, float* factor)
{
    int32_t zone = 0;
    float f = 1.0f;
    if (!GetZoneForNote(layer, note, &zone, &f))
        return false;
    if (factor)
        *factor = f;
    // Turns the zone back into its note by the same formula that BlendWaves mixes by; the two have
    // to change together.
    if (table)
        *table = GetSlotTable(layer, kFirstZoneNote + 3 * zone);
    return true;
}

// Fills the wave set being built, one harmonic at a time. The partial bank is prepared before the
// first partial is added, and levels are evened out after the last one, so a recipe only has to
// get the proportions within its own wave right.
void WaveROM3C_c::BuildWaves()
{
    // Written as a negated comparison so that a NaN rate returns here too, before anything is
    // built.
    if (!(GetSampleRate() > kMinimumBuildRate))
        return;
    BuildPartialBank();
    // Waves 0 to 29 are given as divisors, marked by the true flag: a larger number means a
    // quieter harmonic. A sawtooth, whose harmonics fall as 1 / k, is therefore written as k.
    auto r = [this](int32_t wave, int32_t k, float d) { AddPartial(wave, k, d, true); };
    const auto fk = [](int32_t k) { return static_cast<float>(k); };
    r(0, 1, 1.0f);
    // A triangle: odd harmonics falling with the square and alternating in sign. Harmonics 1, 3
    // and 5 get 1, -9 and 25, the sign coming from k % 4.
    for (int32_t k = 1; k <= 255; k += 2)
        r(1, k, (k % 4 == 1 ? 1.0f : -1.0f) * fk(k) * fk(k));
    for (int32_t k = 1; k <= 255; ++k)
        r(2, k, fk(k));
    // A square wave: the sawtooth's divisors on odd harmonics alone.
    for (int32_t k = 1; k <= 253; k += 2)
        r(3, k, fk(k));
    // In each group of four the second harmonic is left out and the fourth is slightly raised. The
    // first group gives harmonics 1, 3 and 4 the divisors 1, 3 and 3; the last one ends at
    // harmonic 252.
    for (int32_t g = 0; g <= 62; ++g) {
        r(4, 4 * g + 1, fk(4 * g + 1));
        r(4, 4 * g + 3, fk(4 * g + 3));
        r(4, 4 * g + 4, fk(4 * g + 4) - 1.0f);
    }
    // The square's harmonics with a slower fall: harmonic 9 is at 1/3 instead of 1/9, which makes
    // the tone brighter.
    for (int32_t k = 1; k <= 253; k += 2)
        r(5, k, std::pow(fk(k), 0.5f));
    // Even harmonics only, so these three waves sound an octave above the fundamental. They differ
    // in how fast they fall: harmonic 4 has the divisors 2, 16 and 4.
    for (int32_t k = 2; k <= 252; k += 2) {
        r(6, k, std::pow(fk(k), 0.5f));
        r(7, k, fk(k) * fk(k));
        r(8, k, fk(k));
    }
    for (int32_t k = 1; k <= 255; ++k)
        r(9, k, std::pow(fk(k), 0.5f));
    // Contours over groups of six harmonics, scaled by the group's first harmonic rather than by
    // the harmonic itself. The group at 7 gets 7.7, 8.4, 7.7, 6.3, 4.9 and 3.5 from the first
    // contour, so its last harmonic is the loudest. The second contour has the same shape with
    // wider swings. The last group starts at 247 and ends at 252.
    const float rich2[6] = {1.1f, 1.2f, 1.1f, 0.9f, 0.7f, 0.5f};
    const float rich3[6] = {1.2f, 1.4f, 1.2f, 0.8f, 0.4f, 0.2f};
    for (int32_t g = 1; g <= 247; g += 6)
        for (int32_t i = 0; i < 6; ++i)
            r(10, g + i, fk(g) * rich2[i]);
    for (int32_t g = 1; g <= 247; g += 6)
        for (int32_t i = 0; i < 6; ++i)
            r(11, g + i, fk(g) * rich3[i]);
    // A sawtooth up to harmonic 31, then a resonance around 40. The divisor is 36 at harmonic 32,
    // falls to 4 at 40 and is back at 36 at 48, so harmonic 40 is ten times as loud as in a plain
    // sawtooth.
    for (int32_t k = 1; k <= 255; ++k)
        r(12, k, k < 32 ? fk(k) : 4.0f * fk(std::abs(40 - k) + 1));
    // The same idea with the peak at 50: the divisor goes from 34.2 at harmonic 32 down to 1.8 at
    // harmonic 50.
    for (int32_t k = 1; k <= 255; ++k)
        r(13, k, k < 32 ? fk(k) : 1.8f * fk(std::abs(50 - k) + 1));
    for (int32_t k = 1; k <= 255; ++k) {
        // The pattern repeats every eight harmonics: 9 and 11 are raised with divisors 6.3 and
        // 7.7, 13 is lowered with 18.2, and even harmonics keep the sawtooth's level.
        const int32_t m = k % 8;
        r(14, k, (m == 1 || m == 3) ? 0.7f * fk(k) : (m == 5 || m == 7) ? 1.4f * fk(k) : fk(k));
    }
    for (int32_t k = 1; k <= 255; ++k) {
        const float kk = fk(k) * fk(k);
        // Waves 15 and 18 mirror each other. Wave 15 lets even harmonics fall with the square and
        // odd ones linearly, wave 18 the reverse: harmonic 2 has the divisors 4 and 2, harmonic 3
        // has 3 and 9.
        r(15, k, k % 2 ? fk(k) : kk);
        r(16, k, fk(k) * std::pow(fk(k), 0.25f));
        r(17, k, kk);
        r(18, k, k % 2 ? kk : fk(k));
        r(19, k, 2.0f * kk);
        r(20, k, kk * fk(k));
        // A sawtooth start with a sudden drop: the divisor jumps from 9 at harmonic 9 to 100 at
        // harmonic 10. Wave 22 does the same earlier, from 3 at harmonic 3 to 16 at harmonic 4.
        r(21, k, k <= 9 ? fk(k) : kk);
        r(22, k, k <= 3 ? fk(k) : kk);
    }
    // Waves 23, 24 and 25 are sawtooths cut off after 8, 4 and 2 harmonics.
    for (int32_t k = 1; k <= 8; ++k)
        r(23, k, fk(k));
    for (int32_t k = 1; k <= 4; ++k)
        r(24, k, fk(k));
    for (int32_t k = 1; k <= 2; ++k)
        r(25, k, fk(k));
    for (int32_t k = 1; k <= 255; ++k) {
        // All three start as a sawtooth for each harmonic, and a case replaces just the divisors
        // that differ. At harmonic 3, wave 26 gets 0.3 and wave 28 gets 0.9, both louder than the
        // plain 3 that wave 27 keeps. A divisor above k makes it quieter: 12 at harmonic 6 halves
        // the level in wave 27.
        float d26 = fk(k), d27 = fk(k), d28 = fk(k);
        switch (k) {
        case 2: d27 = 1.0f; break;
        case 3: d26 = 0.3f; d28 = 0.3f * fk(k); break;
        case 4: d27 = 1.2f; break;
        case 5: d26 = 1.5f; d28 = 0.5f * fk(k); break;
        case 6: d26 = 1.8f; d27 = 12.0f; d28 = 0.5f * fk(k); break;
        case 7: d26 = 3.5f; d27 = 17.5f; d28 = 0.7f * fk(k); break;
        case 9: d26 = 4.5f; d27 = 13.5f; d28 = 0.7f * fk(k); break;
        case 10: d26 = 1.0f; d28 = 0.3f * fk(k); break;
        default: break;
        }
        r(26, k, d26);
        r(27, k, d27);
        r(28, k, d28);
    }
    // Groups of four in which the last three harmonics are held back: the first group has the
    // divisors 1, 5, 6 and 6, the next 5, 9, 10 and 10. The last group covers harmonics 249 to
    // 252.
    for (int32_t g = 1; g <= 249; g += 4) {
        r(29, g, fk(g));
        r(29, g + 1, fk(g + 4));
        r(29, g + 2, fk(g + 5));
        r(29, g + 3, fk(g + 5));
    }
    for (int32_t w = 30; w <= 75; ++w) {
        // The table starts at wave 30, hence the offset. The false flag passes the values as
        // amplitudes, not divisors.
        const PairWave_s& wave = kPairWaves[w - 30];
        for (int32_t i = 0; i < wave.count; ++i)
            AddPartial(w, wave.pairs[i].harmonic, wave.pairs[i].amplitude, false);
    }
    for (int32_t w = 76; w <= 100; ++w)
        for (int32_t k = 1; k <= 32; ++k)
            if (const int32_t percent = kPercentWaves[w - 76][k - 1]; percent != 0)
                AddPartial(w, k, static_cast<float>(percent * 0.01), false);
    // Has to come last: a partial added afterwards would change a level that was already set.
    NormalizeBuilding();
}
