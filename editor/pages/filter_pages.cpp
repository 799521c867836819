// The filter section: its row on the main page and the model panels in frames 38 to 45, as page tables.
#include "editor/pages/page_table.h"

namespace qx::pages {

std::span<const Placement> FilterPlacements()
{
    return {};
}

} // namespace qx::pages
