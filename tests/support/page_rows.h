// The rows a page table builds into one frame, as the editor's builders build them: each row of
// each placement for the frame, instantiated for its member and place.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "editor/pages/page_table.h"

namespace pagetest {

inline std::vector<qx::pages::PageRow> BuiltRows(std::span<const qx::pages::Placement> list, int frame)
{
    std::vector<qx::pages::PageRow> out;
    for (const qx::pages::Placement& placement : list)
        if (placement.frame == frame)
            for (const qx::pages::PageRow& row : placement.rows)
                for (int k = 0; k < placement.repeat; ++k)
                    if (const auto built = qx::pages::Instantiate(row, placement.member + k, placement.place + k))
                        out.push_back(*built);
    return out;
}

// The built row of an entry among a frame's rows; nothing when the frame has none.
inline std::optional<qx::pages::PageRow> Find(const std::vector<qx::pages::PageRow>& rows, int tag)
{
    for (const qx::pages::PageRow& row : rows)
        if (row.tag == tag)
            return row;
    return std::nullopt;
}

// One expected control: the frame, its entry, its kind, its picture and its area.
struct ExpectedRow {
    int frame;
    int tag;
    qx::pages::RowKind kind;
    int bitmap;
    qx::pages::Rect16 rect;
};

} // namespace pagetest
