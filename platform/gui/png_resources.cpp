// The registry of PNG resource tables.
#include "platform/gui/png_resources.h"

#include <algorithm>
#include <vector>

namespace qx::gui {
namespace {

struct Table {
    const PngResource* rows;
    size_t count;
};

std::vector<Table>& Tables()
{
    static std::vector<Table> tables;
    return tables;
}

} // namespace

void RegisterPngResources(const PngResource* table, size_t count)
{
    Tables().push_back({table, count});
}

void UnregisterPngResources(const PngResource* table)
{
    auto& t = Tables();
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Table& e) { return e.rows == table; }), t.end());
}

const PngResource* FindPngResource(int id)
{
    const auto& t = Tables();
    for (auto it = t.rbegin(); it != t.rend(); ++it)
        for (size_t k = 0; k < it->count; ++k)
            if (it->rows[k].id == id) return &it->rows[k];
    return nullptr;
}

} // namespace qx::gui
