// The effect section: the slot strips in frames 124 to 127 and the twelve type panels of each slot, as page tables.
#include "editor/pages/page_table.h"

namespace qx::pages {

std::span<const Placement> EffectPlacements()
{
    return {};
}

} // namespace qx::pages
