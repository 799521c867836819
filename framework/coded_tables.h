// CodedEnuData_c: a list parameter's packed entry text and alias tables built from a table of rows of texts. The
// table is a flat array of text pointers: each row is its entry text, one alias text per column
// and a null pointer; a row whose entry text is empty (or missing) ends the table. Entry and alias
// texts are all as wide as the first entry text. The results are handed to Parameter_c::DefineList
// as list text, entry width and alias tables, so stored programs naming an entry by an alias load.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CodedEnuData_c {
public:
    static constexpr int32_t kMaxRows = 256;
    static constexpr int32_t kMaxColumns = 10;

    CodedEnuData_c() = default;
    virtual ~CodedEnuData_c() = default;
    CodedEnuData_c(const CodedEnuData_c&) = delete;
    CodedEnuData_c& operator=(const CodedEnuData_c&) = delete;

    // Builds the packed text and one alias text per column; a table without a first entry text, an
    // empty first entry text or no rows leaves the object as it was. A second build replaces the first.
    virtual void Build(const char* const* rowTable);
    // The packed entry text (rows × width characters); null before a build.
    virtual const char* GetCodes() const;
    virtual int32_t GetRowCount() const;
    // The null-terminated alias list; null when there is none.
    virtual const char* const* GetColumns() const;
    // Rows while a row's entry text is present, at most 256.
    virtual int32_t CountRows(const char* const* rowTable);
    // Texts after the first row's entry text, at most 10.
    virtual int32_t CountColumns(const char* const* rowTable);

    int32_t GetColumnCount() const { return columns; }
    int32_t GetWidth() const { return width; }

private:
    // Every row's entry (column 0) or alias (column c + 1) text, each made exactly `width` wide.
    std::string PackColumn(const std::vector<const char* const*>& rowStarts, int32_t column) const;

    std::string codes;
    std::vector<std::string> aliasTexts;
    std::vector<const char*> aliasList;  // pointers into aliasTexts, then null
    bool built = false;
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t width = 0;
};
