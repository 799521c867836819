// The rows a page table builds into one frame, as the editor's builders build them: each row of
// each placement for the frame, instantiated for its member and place.
#pragma once

#include <gtest/gtest.h>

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

// Each expected control is built into its frame with its kind, picture and area.
inline void ExpectBuiltRows(std::span<const qx::pages::Placement> list, std::span<const ExpectedRow> cases)
{
    for (const ExpectedRow& c : cases) {
        SCOPED_TRACE(::testing::Message() << "frame " << c.frame << " entry " << c.tag);
        const auto row = Find(BuiltRows(list, c.frame), c.tag);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->kind, c.kind);
        EXPECT_EQ(row->bitmap, c.bitmap);
        EXPECT_EQ(row->rect, c.rect);
    }
}

} // namespace pagetest
