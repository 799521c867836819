// The registry of PNG resource tables.
#include "platform/gui/png_resources.h"

namespace qx::gui {
namespace {

struct Table {
    const PngResource* rows;
    size_t count;
};

// In the library's static data, with nothing to destroy or free: a host's GUI thread that still
// idles an editor while exit() runs the library's static destructors finds its pictures' bytes.
Table gTables[kMaxPngResourceTables] = {};
size_t gTableCount = 0;

} // namespace

bool RegisterPngResources(const PngResource* table, size_t count)
{
    if (gTableCount == kMaxPngResourceTables) return false;
    gTables[gTableCount++] = {table, count};
    return true;
}

void UnregisterPngResources(const PngResource* table)
{
    size_t kept = 0;
    for (size_t k = 0; k < gTableCount; ++k)
        if (gTables[k].rows != table) gTables[kept++] = gTables[k];
    gTableCount = kept;
}

const PngResource* FindPngResource(int id)
{
    for (size_t t = gTableCount; t-- > 0;)
        for (size_t k = 0; k < gTables[t].count; ++k)
            if (gTables[t].rows[k].id == id) return &gTables[t].rows[k];
    return nullptr;
}

} // namespace qx::gui
