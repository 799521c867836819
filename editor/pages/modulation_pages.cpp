// The modulation views: the four LFOs, the matrix and the arpeggiator in frames 118 to 123, as page tables.
#include "editor/pages/page_table.h"

namespace qx::pages {

std::span<const Placement> ModulationPlacements()
{
    return {};
}

} // namespace qx::pages
