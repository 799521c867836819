// The controls that belong to no synthesis section, as page tables: the main page's selectors,
// on-lights, multi program and global controls, the master area's glide, the layer panel (frame 1),
// the compact strip (frame 2) and the back page.
#include "editor/pages/page_table.h"

namespace qx::pages {

std::span<const Placement> SelectorPlacements()
{
    return {};
}

std::span<const Placement> MasterAreaPlacements()
{
    return {};
}

std::span<const Placement> LayerPanelPlacements()
{
    return {};
}

std::span<const Placement> CompactStripPlacements()
{
    return {};
}

std::span<const Placement> BackPagePlacements()
{
    return {};
}

std::span<const PagePanel> PagePanels()
{
    return {};
}

} // namespace qx::pages
