// Contact sheets of editor screenshots: every picture at a third of its size, four a row, each
// named underneath, to be looked at in one go; and writing a picture as a PNG file.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/rgba_image.h"

namespace qx::test {

qx::gui::RgbaImage ContactSheet(const std::vector<std::pair<std::string, qx::gui::RgbaImage>>& pictures);
bool WritePngFile(const qx::gui::RgbaImage& image, const std::filesystem::path& path);

} // namespace qx::test
