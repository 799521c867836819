// The PNG resources of the library by integer id: the generated skin registers its table, tests
// may register their own. Registration happens before any bitmap is made (UI thread).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::gui {

struct PngResource {
    int id = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// At most this many tables at once: the skin's and a few of tests'.
inline constexpr size_t kMaxPngResourceTables = 8;

// Adds a table (kept by pointer, so static data). A later table wins for an id listed twice. False
// (nothing added) when kMaxPngResourceTables are registered.
bool RegisterPngResources(const PngResource* table, size_t count);
// Removes a table registered before (tests).
void UnregisterPngResources(const PngResource* table);
const PngResource* FindPngResource(int id);

} // namespace qx::gui
