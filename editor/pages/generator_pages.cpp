// The generator section: pair headers into frames 3 and 4, the type panels, option strips and spread frames of each slot, as page tables.
#include "editor/pages/page_table.h"

namespace qx::pages {

std::span<const Placement> GeneratorPlacements()
{
    return {};
}

} // namespace qx::pages
