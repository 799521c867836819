// A build without the generated glyph atlas: text measures zero and draws nothing.
#include "platform/gui/glyph_atlas.h"

namespace qx::gui {

const GlyphAtlas* EmbeddedGlyphAtlases(int& count)
{
    count = 0;
    return nullptr;
}

} // namespace qx::gui
