// The names of the 1030 host-parameter entries. Entries 0..715 are the names hosts show and store
// in their projects and automation lanes, so every character counts (blanks and old spellings
// included); entries 716..1029 are labels no caller shows.
#pragma once

#include <cstdint>
#include <span>

// The name of an entry; null for an index outside 0..1029.
const char* GetHostParameterName(int32_t index);
// All 1030 names in index order.
std::span<const char* const> GetHostParameterNames();
