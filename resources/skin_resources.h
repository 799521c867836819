// The editor's skin pictures embedded in the library as PNG resources by id (generated at build
// time from the skin table). RegisterSkinResources makes them loadable as bitmaps.
#pragma once

#include <cstddef>

#include "platform/gui/png_resources.h"

namespace qx::skin {

extern const gui::PngResource kSkinResources[];
extern const size_t kSkinResourceCount;

// Registers the embedded pictures once (UI thread); later calls do nothing.
void RegisterSkinResources();

} // namespace qx::skin
