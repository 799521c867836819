// Registration of the embedded skin pictures.
#include "resources/skin_resources.h"

namespace qx::skin {

void RegisterSkinResources()
{
    static bool registered = false;
    if (registered) return;
    registered = true;
    gui::RegisterPngResources(kSkinResources, kSkinResourceCount);
}

} // namespace qx::skin
