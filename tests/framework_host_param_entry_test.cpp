// Host-parameter map entries and the coded entry tables of list parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/coded_tables.h"
#include "framework/host_param_entry.h"
#include "framework/parameter.h"

namespace {

// Serves only as an address to store and compare; no test here calls it.
void Callback(EngineServices*, int32_t, Part_c*, int32_t) {}

// --- EPAS_c -----------------------------------------------------------------------------------------

TEST(EPAS, AFreshEntryIsEmpty)
{
    EPAS_c entry;
    EXPECT_EQ(entry.hostIndex, 0);
    EXPECT_EQ(entry.GetName(), nullptr);
    EXPECT_FALSE(entry.displayLink);
    EXPECT_EQ(entry.layer, 0);
    EXPECT_EQ(entry.selector, 0);
    EXPECT_FALSE(entry.selectsEditLayer);
    EXPECT_EQ(entry.module, nullptr);
    EXPECT_EQ(entry.parameter, 0);
    EXPECT_FALSE(entry.notAutomatable);
    // The one number in an empty entry that is not 0, so group 0 can be told from no setting.
    EXPECT_EQ(entry.group, -1);
    EXPECT_EQ(entry.callback, nullptr);
}

TEST(EPAS, SetStoresEveryField)
{
    EPAS_c entry;
    // A made-up address that is only stored and compared. It must never be dereferenced, as no
    // Part_c lives there.
    auto* module = reinterpret_cast<Part_c*>(0x1000);
    entry.Set(17, "Osc 1 Pitch", true, 3, 5, module, 42, true, 7, &Callback);
    EXPECT_EQ(entry.hostIndex, 17);
    EXPECT_STREQ(entry.GetName(), "Osc 1 Pitch");
    EXPECT_TRUE(entry.displayLink);
    EXPECT_EQ(entry.layer, 3);
    EXPECT_EQ(entry.selector, 5);
    // Not an argument of Set: it follows from the layer code, and 3 lies below 1000.
    EXPECT_TRUE(entry.selectsEditLayer);
    EXPECT_EQ(entry.module, module);
    EXPECT_EQ(entry.parameter, 42);
    EXPECT_TRUE(entry.notAutomatable);
    EXPECT_EQ(entry.group, 7);
    EXPECT_EQ(entry.callback, &Callback);
    // An entry counts as defined only at the position equal to its own host index.
    EXPECT_TRUE(entry.IsDefinedAt(17));
    EXPECT_FALSE(entry.IsDefinedAt(18));
}

TEST(EPAS, LayerCodeGivesTheLayerAndTheEditSelection)
{
    struct Case { int32_t code; int32_t layer; bool selects; };
    // Codes below 1000 are the layer itself, -1 included, and also select the edit layer. From
    // 1000 on the layer is the remainder by 1000 and nothing is selected: 1002 gives layer 2, and
    // 2001 gives layer 1.
    const Case cases[] = {
        {-1, -1, true}, {0, 0, true}, {2, 2, true}, {999, 999, true},
        {1000, 0, false}, {1002, 2, false}, {1003, 3, false}, {2001, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EPAS_c entry;
        entry.Set(0, "x", false, c.code, 0, nullptr, 0, false, -1, nullptr);
        EXPECT_EQ(entry.layer, c.layer);
        EXPECT_EQ(entry.selectsEditLayer, c.selects);
    }
}

TEST(EPAS, AnEmptyNameLeavesNoNameAndAMissingOneChangesNothing)
{
    EPAS_c entry;
    entry.Set(4, "Volume", false, 0, 0, nullptr, 9, false, 2, nullptr);
    // A null name makes Set ignore the whole call. The arguments differ from those of the first
    // call, so a field written in spite of that would show in the checks below.
    entry.Set(5, nullptr, true, 1, 1, nullptr, 1, true, 3, &Callback);
    EXPECT_EQ(entry.hostIndex, 4);
    EXPECT_STREQ(entry.GetName(), "Volume");
    EXPECT_EQ(entry.parameter, 9);
    EXPECT_EQ(entry.callback, nullptr);
    // An empty name is not ignored like a null one: the index is stored and the earlier name is
    // removed.
    entry.Set(6, "", false, 0, 0, nullptr, 1, false, -1, nullptr);
    EXPECT_EQ(entry.hostIndex, 6);
    EXPECT_EQ(entry.GetName(), nullptr);
}

TEST(EPAS, TheMapIsAllocatedAsOneArray)
{
    auto* map = new EPAS_c[1030];
    // Fills only the last element; the others stay as their default constructor left them.
    map[1029].Set(1029, "Last", false, -1, 0, nullptr, 0, false, -1, nullptr);
    EXPECT_TRUE(map[1029].IsDefinedAt(1029));
    EXPECT_FALSE(map[5].IsDefinedAt(5));  // index 0 at position 5: empty
    delete[] map;
}

// --- CodedEnuData_c ---------------------------------------------------------------------------------

TEST(CodedEnuData, PacksEntryAndAliasColumnsAtTheFirstEntryWidth)
{
    // Each row is an entry text, then its aliases, then a null pointer. A row that starts with an
    // empty text ends the table.
    const char* const table[] = {
        "Classic$Sine", "Sine        ", "S1          ", nullptr,
        "Classic$Saw ", "Saw         ", "S2          ", nullptr,
        "SpectrA$Sp01", "Spectr01    ", "S3          ", nullptr,
        "", nullptr,
    };
    CodedEnuData_c coded;
    // Columns count the aliases only, so three texts per row give 2.
    EXPECT_EQ(coded.CountColumns(table), 2);
    EXPECT_EQ(coded.CountRows(table), 3);
    coded.Build(table);
    // The first entry's length sets the width for entries and aliases alike. The texts are joined
    // without separators, so entry k starts at 12 * k.
    EXPECT_EQ(coded.GetWidth(), 12);
    EXPECT_EQ(coded.GetRowCount(), 3);
    EXPECT_EQ(coded.GetColumnCount(), 2);
    EXPECT_STREQ(coded.GetCodes(), "Classic$SineClassic$Saw SpectrA$Sp01");
    const char* const* columns = coded.GetColumns();
    ASSERT_NE(columns, nullptr);
    EXPECT_STREQ(columns[0], "Sine        Saw         Spectr01    ");
    EXPECT_STREQ(columns[1], "S1          S2          S3          ");
    // The column list ends with a null pointer, so it can be walked without the count.
    EXPECT_EQ(columns[2], nullptr);
}

TEST(CodedEnuData, ShortTextsArePaddedAndLongOnesCut)
{
    // Padding with blanks keeps every entry reachable by the list text searches.
    const char* const table[] = {
        "AAAA", "aa", nullptr,
        "BB", "bbbbbb", nullptr,
        "CCCC", "cccc", nullptr,
        nullptr,
    };
    CodedEnuData_c coded;
    coded.Build(table);
    // "AAAA" sets the width to 4, so "BB" gains two blanks and the alias "bbbbbb" is cut to
    // "bbbb". This table ends with a bare null pointer instead of an empty text, which works as
    // well.
    EXPECT_EQ(std::string(coded.GetCodes()), "AAAABB  CCCC");
    EXPECT_EQ(std::string(coded.GetColumns()[0]), "aa  bbbbcccc");
}

TEST(CodedEnuData, RowsStopAt256AndColumnsAt10WithoutMisreadingLaterRows)
{
    // 300 rows of an entry and 12 aliases each.
    std::vector<std::string> texts;
    for (int r = 0; r < 300; ++r)
        for (int c = 0; c < 13; ++c) {
            char text[24];  // room for any int the compiler may assume
            // Each text is a letter, three digits of row and two of column, so a wrong offset can
            // be read from the text found there. All are 6 characters long.
            std::snprintf(text, sizeof text, "%c%03d%02d", c == 0 ? 'E' : 'a', r % 1000, c);
            texts.push_back(text);
        }
    // Filled in a second pass, once texts has stopped growing: a reallocation may move the strings
    // and leave earlier c_str pointers dangling.
    std::vector<const char*> table;
    for (int r = 0; r < 300; ++r) {
        for (int c = 0; c < 13; ++c)
            table.push_back(texts[static_cast<size_t>(r * 13 + c)].c_str());
        table.push_back(nullptr);
    }
    table.push_back("");
    table.push_back(nullptr);

    CodedEnuData_c coded;
    EXPECT_EQ(coded.CountColumns(table.data()), 10);
    EXPECT_EQ(coded.CountRows(table.data()), 256);
    coded.Build(table.data());
    EXPECT_EQ(coded.GetRowCount(), 256);
    EXPECT_EQ(coded.GetColumnCount(), 10);
    const std::string codes = coded.GetCodes();
    ASSERT_EQ(codes.size(), 256u * 6u);
    EXPECT_EQ(codes.substr(0, 6), "E00000");
    // Row 255 starts at 255 * 6 = 1530. The two aliases beyond the tenth must still be skipped
    // while reading, or "a00011" would be taken for the second entry.
    EXPECT_EQ(codes.substr(255 * 6, 6), "E25500");  // row 255 read from its own place
    // Text column 0 is the entry, so alias column 9 holds text number 10 of the row, hence the
    // ending 10.
    EXPECT_EQ(std::string(coded.GetColumns()[9]).substr(255 * 6, 6), "a25510");
    EXPECT_EQ(coded.GetColumns()[10], nullptr);
}

TEST(CodedEnuData, RowsWithFewerAliasesGiveBlankAliasEntries)
{
    const char* const table[] = {"AA", "xx", "yy", nullptr, "BB", "zz", nullptr, "", nullptr};
    CodedEnuData_c coded;
    coded.Build(table);
    EXPECT_EQ(std::string(coded.GetColumns()[0]), "xxzz");
    // Row "BB" has no second alias. Two blanks fill its place, so later rows would keep their
    // offset.
    EXPECT_EQ(std::string(coded.GetColumns()[1]), "yy  ");
}

TEST(CodedEnuData, NothingIsBuiltFromAMissingOrEmptyTable)
{
    const char* const empty[] = {"", nullptr};
    const char* const missing[] = {nullptr};
    // Three forms of nothing: no table at all, an empty first text, and a null first text.
    for (const char* const* table : {static_cast<const char* const*>(nullptr), empty, missing}) {
        CodedEnuData_c coded;
        coded.Build(table);
        EXPECT_EQ(coded.GetCodes(), nullptr);
        EXPECT_EQ(coded.GetColumns(), nullptr);
        EXPECT_EQ(coded.GetRowCount(), 0);
    }
    const char* const noAliases[] = {"AB", nullptr, "CD", nullptr, "", nullptr};
    CodedEnuData_c coded;
    coded.Build(noAliases);
    EXPECT_STREQ(coded.GetCodes(), "ABCD");
    // Entries without aliases still build the codes, but the column list is null, so its users
    // must expect that.
    EXPECT_EQ(coded.GetColumns(), nullptr);
}

TEST(CodedEnuData, AListParameterFindsEntriesByNameAndByAlias)
{
    const char* const table[] = {
        "Classic  $Sine    ", "Sine              ", nullptr,
        "Classic  $Saw     ", "Saw               ", nullptr,
        "SpectralA$Spectr01", "Spectr01          ", nullptr,
        "", nullptr,
    };
    CodedEnuData_c coded;
    coded.Build(table);
    ParameterDescriptor_s descriptor;
    Parameter_c wave;
    wave.SetDescriptor(&descriptor);
    // Values run from 0 to 2, the width is 18, and the start value 1 selects the Saw entry checked
    // next.
    wave.DefineList("Wave 1", "", 0, coded.GetRowCount() - 1, coded.GetWidth(), 1, coded.GetCodes(),
                    coded.GetColumns());
    EXPECT_EQ(wave.GetListEntryText(), "Classic  $Saw     ");
    wave.SelectListEntry("SpectralA$Spectr01");
    EXPECT_EQ(wave.GetValue(), 2);
    // The search text is padded with blanks to the full width of 18, as the aliases are in the
    // table.
    wave.SelectListEntry("Sine              ");  // a stored alias name
    EXPECT_EQ(wave.GetValue(), 0);
}

} // namespace
