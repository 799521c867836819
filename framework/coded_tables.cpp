// CodedEnuData_c: packing a table of text rows into a list parameter's entry text and alias tables.
#include "framework/coded_tables.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsEntryPresent(const char* text) { return text != nullptr && text[0] != 0; }

// The start of every row, each found by walking its own texts up to its null, so that a row with
// more aliases than the column cap cannot shift the rows after it.
std::vector<const char* const*> FindRows(const char* const* table)
{
    std::vector<const char* const*> rows;
    const char* const* row = table;
    while (IsEntryPresent(row[0]) && static_cast<int32_t>(rows.size()) < CodedEnuData_c::kMaxRows) {
        rows.push_back(row);
        const char* const* next = row + 1;
        while (*next != nullptr)
            ++next;
        row = next + 1;
    }
    return rows;
}

} // namespace

void CodedEnuData_c::Build(const char* const* rowTable)
{
    if (rowTable == nullptr || !IsEntryPresent(rowTable[0]))
        return;
    const std::vector<const char* const*> rowStarts = FindRows(rowTable);
    if (rowStarts.empty())
        return;
    width = static_cast<int32_t>(std::strlen(rowTable[0]));
    columns = CountColumns(rowTable);
    rows = static_cast<int32_t>(rowStarts.size());
    codes = PackColumn(rowStarts, 0);
    aliasTexts.clear();
    for (int32_t c = 0; c < columns; ++c)
        aliasTexts.push_back(PackColumn(rowStarts, c + 1));
    aliasList.clear();
    for (const std::string& text : aliasTexts)
        aliasList.push_back(text.c_str());
    aliasList.push_back(nullptr);
    built = true;
}

std::string CodedEnuData_c::PackColumn(const std::vector<const char* const*>& rowStarts, int32_t column) const
{
    // Short texts are padded with blanks, as every list text is: a zero byte inside would end the
    // list for the text searches and hide every entry after it.
    std::string packed(static_cast<size_t>(rows) * static_cast<size_t>(width), ' ');
    for (size_t r = 0; r < rowStarts.size(); ++r) {
        const char* const* row = rowStarts[r];
        const char* text = nullptr;
        // A row with fewer aliases than the first row gives an empty text for the missing ones.
        for (int32_t i = 0; i <= column; ++i) {
            text = row[i];
            if (text == nullptr)
                break;
        }
        if (text == nullptr)
            continue;
        const size_t n = std::min(std::strlen(text), static_cast<size_t>(width));
        std::memcpy(packed.data() + r * static_cast<size_t>(width), text, n);
    }
    return packed;
}

const char* CodedEnuData_c::GetCodes() const
{
    return built ? codes.c_str() : nullptr;
}

int32_t CodedEnuData_c::GetRowCount() const
{
    return rows;
}

const char* const* CodedEnuData_c::GetColumns() const
{
    return (built && aliasList.size() > 1) ? aliasList.data() : nullptr;
}

int32_t CodedEnuData_c::CountRows(const char* const* rowTable)
{
    if (rowTable == nullptr)
        return 0;
    return static_cast<int32_t>(FindRows(rowTable).size());
}

int32_t CodedEnuData_c::CountColumns(const char* const* rowTable)
{
    if (rowTable == nullptr || rowTable[0] == nullptr)
        return 0;
    int32_t n = 0;
    while (rowTable[1 + n] != nullptr && n < kMaxColumns)
        ++n;
    return n;
}
