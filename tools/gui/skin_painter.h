// Skin painting: draws one picture of the skin table procedurally with the GUI kit's renderer and
// font, including the areas the table paints into backgrounds.
#pragma once

#include <vector>

#include "platform/gui/rgba_image.h"
#include "resources/skin_table.h"

namespace qx::skin {

gui::RgbaImage PaintSkinImage(const SkinImage& image, const std::vector<SkinArea>& areas);

} // namespace qx::skin
