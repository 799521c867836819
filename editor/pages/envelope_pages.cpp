// The envelope section: type menus in frames 46 to 53, the two kinds' panels and their time and sync rows, as page tables.
#include "editor/pages/page_table.h"

namespace qx::pages {

std::span<const Placement> EnvelopePlacements()
{
    return {};
}

} // namespace qx::pages
