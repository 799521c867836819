// Paths, files and folder scans, and the preset folder lists built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "framework/extension_list.h"
#include "framework/file.h"
#include "framework/file_path.h"
#include "framework/folder_search.h"
#include "framework/preset_folder_list.h"
#include "platform/os/files.h"
#include "tests/support/test_support.h"

namespace {

// ASSERT needs a void function and ends this helper alone: after a failure the calling test is
// marked failed but carries on.
void WriteText(const FilePath_c& path, const std::string& text)
{
    ASSERT_TRUE(qx::os::WriteFileAtomically(path.Text(), text.data(), text.size())) << path.Text();
}

// Tests with nested folders create the parent first, as with "Banks" before "Banks\\Pads".
void MakeFolder(const FilePath_c& path)
{
    ASSERT_TRUE(qx::os::MakeFolder(path.Text())) << path.Text();
}

// Cannot use ASSERT because it returns a value, so a failure comes back as a marker text that
// shows up in the comparison. The last argument limits the read to 1 MiB.
std::string ReadText(const FilePath_c& path)
{
    std::vector<uint8_t> bytes;
    if (!qx::os::ReadFileBytes(path.Text(), bytes, 1 << 20)) return "<unreadable>";
    return std::string(bytes.begin(), bytes.end());
}

// Copies the entries in list order, so that comparing the result checks both content and sorting.
std::vector<std::string> Names(const PresetFolderList_c& list)
{
    std::vector<std::string> out;
    for (const FilePath_c& e : list.Entries()) out.push_back(e.Text());
    return out;
}

ExtensionList_s Extensions(const char* text)
{
    ExtensionList_s list;
    AssignBlankSeparatedList(list, text);
    return list;
}

// Each test gets a temp folder of its own, made in SetUp. In() builds paths below it, with "\\"
// between folders on every platform.
class FwFolder : public ::testing::Test {
protected:
    void SetUp() override { dir = FilePath_c(qx::test::MakeTempDir("fw_folder")); }
    FilePath_c In(const std::string& name) const { return CombinePathText(dir, name); }
    FilePath_c dir;
};

} // namespace

// In the first case "/" becomes "\\", the colon after the drive's is dropped and "?" turns into
// "_". "c:x" keeps its colon but is not absolute, because no "\\" follows it. "1:\\x" is not
// absolute either, since a digit is no drive letter. "<" and ">" pass unchanged.
TEST(FwPath, SanitizesOutsideText)
{
    struct Case { const char* in; const char* text; bool absolute; } cases[] = {
        {"C:/My:Presets/a?.fxp", "C:\\MyPresets\\a_.fxp", true},
        {":foo ", "foo", false},
        {"foo ", "foo ", false},
        {"a*b|c\"d", "a_b_c_d", false},
        {"<x>", "<x>", false},
        {"c:x", "c:x", false},
        {"\\x", "\\x", true},
        {"\\", "\\", true},
        {"/tmp/a", "\\tmp\\a", true},
        {"1:\\x", "1:\\x", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        const FilePath_c p(c.in);
        EXPECT_EQ(p.Text(), c.text) << "input '" << c.in << "'";
        EXPECT_EQ(p.IsAbsolute(), c.absolute) << "input '" << c.in << "'";
    }
    // A root is a lone "\\" or a drive with its "\\"; "C:" without one is neither a root nor
    // absolute.
    EXPECT_TRUE(FilePath_c("\\").IsRoot());
    EXPECT_TRUE(FilePath_c("d:\\").IsRoot());
    EXPECT_FALSE(FilePath_c("\\ab").IsRoot());
    EXPECT_FALSE(FilePath_c("C:").IsRoot());
}

// GetParent cuts at the last "\\" and drops it, so the parent of "C:\\a" is "C:". A root, and a
// path without any "\\", is its own parent. WithoutExtension removes the last extension of the
// file name alone: "y.tar.gz" becomes "y.tar", and the dot in the folder "a.b" is left alone.
TEST(FwPath, ParentsNamesAndExtensions)
{
    struct Case { const char* path; const char* parent; const char* name; const char* noExt; } cases[] = {
        {"C:\\", "C:\\", "", "C:\\"},
        {"C:\\a", "C:", "a", "C:\\a"},
        {"C:", "C:", "C:", "C:"},
        {"C:\\a\\b", "C:\\a", "b", "C:\\a\\b"},
        {"abc", "abc", "abc", "abc"},
        {"", "", "", ""},
        {"C:\\a\\", "C:\\a", "", "C:\\a\\"},
        {"a.fxp", "a.fxp", "a.fxp", "a"},
        {".fxp", ".fxp", ".fxp", ""},
        {"C:\\a.b\\c", "C:\\a.b", "c", "C:\\a.b\\c"},
        {"\\x\\y.tar.gz", "\\x", "y.tar.gz", "\\x\\y.tar"},
    };
    for (const Case& c : cases) {
        const FilePath_c p(c.path);
        EXPECT_EQ(p.GetParent().Text(), c.parent) << c.path;
        EXPECT_EQ(p.GetFileName().Text(), c.name) << c.path;
        EXPECT_EQ(p.WithoutExtension().Text(), c.noExt) << c.path;
    }
    EXPECT_TRUE(FilePath_c("C:\\a").GetParent().IsAbsolute() == false);  // "C:" is not absolute
    // IsInside ignores case, counts a folder as inside itself and compares whole folder names:
    // "C:\\xy" begins with the letters of "C:\\x" but is another folder.
    EXPECT_TRUE(FilePath_c("C:\\x\\a.fxp").IsInside("c:\\X"));
    EXPECT_TRUE(FilePath_c("C:\\x").IsInside("C:\\x"));
    EXPECT_FALSE(FilePath_c("C:\\xy\\a").IsInside("C:\\x\\"));
    EXPECT_FALSE(FilePath_c("").IsInside("C:\\"));

    EXPECT_EQ(GetExtension("name."), "");
    EXPECT_EQ(GetExtension("a.tar.gz"), "gz");
    EXPECT_EQ(GetExtension("a.b\\c"), "b\\c");  // the search does not stop at "\"
    EXPECT_EQ(GetExtension("abc"), "");
}

// Append puts in its separator without looking for one that is there, which gives the double "\\"
// after "C:\\". An empty path changes nothing, and an absolute one replaces what was there.
TEST(FwPath, AppendAndCombine)
{
    FilePath_c p("C:\\");
    p.Append(FilePath_c("b"));
    EXPECT_EQ(p.Text(), "C:\\\\b");
    p.Append(FilePath_c(""));
    EXPECT_EQ(p.Text(), "C:\\\\b");
    p.Append(FilePath_c("D:\\x"));
    EXPECT_EQ(p.Text(), "D:\\x");
    EXPECT_TRUE(p.IsAbsolute());

    // CombinePaths, unlike Append, does not double a "\\" that ends the left side. If one side is
    // empty the other comes back, and an absolute right side wins.
    EXPECT_EQ(CombinePaths(FilePath_c("C:\\"), FilePath_c("b")).Text(), "C:\\b");
    EXPECT_EQ(CombinePaths(FilePath_c("C:\\a"), FilePath_c("b\\c.fxp")).Text(), "C:\\a\\b\\c.fxp");
    EXPECT_EQ(CombinePaths(FilePath_c("C:\\a"), FilePath_c("")).Text(), "C:\\a");
    EXPECT_EQ(CombinePaths(FilePath_c(""), FilePath_c("b")).Text(), "b");
    EXPECT_EQ(CombinePaths(FilePath_c("C:\\a"), FilePath_c("\\etc")).Text(), "\\etc");
}

// Names from stored data are joined under their base folder only when they cannot leave it.
TEST(FwPath, StoredNamesNeverLeaveTheBaseFolder)
{
    const FilePath_c base("C:\\Data\\Zarkel3Banks");
    // Dots inside a name, as in "a..b.fxp", are harmless and accepted. A part made up of dots, or
    // of dots and a blank, is refused, since Windows drops trailing dots and blanks from names and
    // ".. " could be read as "..". Absolute paths, drive-relative ones such as "c:x" and the empty
    // name are refused too.
    struct Case { const char* stored; bool accepted; } cases[] = {
        {"Ambient Sounds", true},
        {"Pads\\Warm.fxp", true},
        {"Pads/Warm.fxp", true},
        {"a..b.fxp", true},
        {"..", false},
        {"..\\..\\Windows\\win.ini", false},
        {"Pads\\..\\..\\x", false},
        {"../x", false},
        {"Pads\\.", false},
        {".. \\x", false},
        {"...", false},
        {"C:\\Windows", false},
        {"\\etc\\passwd", false},
        {"/etc/passwd", false},
        {"c:x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that a refusal leaves the output as it was.
        FilePath_c out("untouched");
        const bool ok = CombineStoredPath(base, FilePath_c(c.stored), out);
        EXPECT_EQ(ok, c.accepted) << c.stored;
        if (ok) EXPECT_TRUE(out.IsInside(base.Text())) << c.stored;
        else EXPECT_EQ(out.Text(), "untouched") << c.stored;
    }
}

// The double blank adds no empty entry, while text keeps the input as written. The whole extension
// has to match, ignoring case, so "fxpx" is not "fxp". An empty list accepts any name except the
// empty one.
TEST(FwPath, ExtensionLists)
{
    const ExtensionList_s list = Extensions("fxp  fxb");
    EXPECT_EQ(list.entries, (std::vector<std::string>{"fxp", "fxb"}));
    EXPECT_EQ(list.text, "fxp  fxb");
    EXPECT_TRUE(HasListedExtension(list, "x.FXP"));
    EXPECT_TRUE(HasListedExtension(list, "a.b.fxb"));
    EXPECT_FALSE(HasListedExtension(list, "x.fxpx"));
    EXPECT_FALSE(HasListedExtension(list, "x"));
    EXPECT_FALSE(HasListedExtension(list, ""));
    const ExtensionList_s none = Extensions("");
    EXPECT_TRUE(HasListedExtension(none, "x"));
    EXPECT_FALSE(HasListedExtension(none, ""));
}

TEST_F(FwFolder, ReadsLinesWithoutTheirEnds)
{
    const FilePath_c file = In("scale.tun");
    // Longer than the 320-byte buffer below, to force a cut.
    const std::string longLine(500, 'x');
    WriteText(file, "abc\r\n\nlast\r\n" + longLine + "\nafter\nend");
    File_c f;
    char buffer[320];
    EXPECT_EQ(f.ReadLine(buffer, sizeof buffer), -1);  // nothing open
    ASSERT_TRUE(f.Open(file, true, true));
    // The returned length leaves out "\r\n". An empty line gives 0, so 0 does not mean the end; a
    // loop over lines has to stop at a negative result.
    EXPECT_EQ(f.ReadLine(buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(f.ReadLine(buffer, sizeof buffer), 0);
    EXPECT_EQ(f.ReadLine(buffer, sizeof buffer), 4);
    // 319 characters and the terminating zero fill the 320 bytes. The remaining 181 characters are
    // skipped, so the next call starts at "after".
    EXPECT_EQ(f.ReadLine(buffer, sizeof buffer), 319);  // cut to the buffer ...
    EXPECT_EQ(f.ReadLine(buffer, sizeof buffer), 5);    // ... and its rest is not a line
    EXPECT_STREQ(buffer, "after");
    // The last line has no line end and is still returned in full; the call after it gives -2,
    // distinct from the -1 for a file that is not open.
    EXPECT_EQ(f.ReadLine(buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "end");
    EXPECT_EQ(f.ReadLine(buffer, sizeof buffer), -2);
    EXPECT_TRUE(f.Close());

    EXPECT_FALSE(f.Open(FilePath_c(""), true, true));
    EXPECT_FALSE(f.Open(In("missing.tun"), true, false));
}

// Write gathers data, and Close puts it in place of the old file in one step. Close is therefore
// where a failed save shows up, and a caller has to check its result.
TEST_F(FwFolder, SavesReplaceTheFileOnlyWhenComplete)
{
    const FilePath_c file = In("Lead.mod");
    WriteText(file, "old contents");
    {
        File_c f;
        ASSERT_TRUE(f.Open(file, false, true));
        ASSERT_TRUE(f.Write("new", 3));
        EXPECT_EQ(ReadText(file), "old contents");  // nothing is stored before Close
        EXPECT_TRUE(f.Close());
    }
    EXPECT_EQ(ReadText(file), "new");

    // A save that cannot complete (its temp name is taken by a folder) keeps the old file.
    MakeFolder(FilePath_c(qx::os::AtomicWriteTempPath(file.Text())));
    File_c f;
    ASSERT_TRUE(f.Open(file, false, true));
    ASSERT_TRUE(f.Write("broken", 6));
    EXPECT_FALSE(f.Close());
    EXPECT_EQ(ReadText(file), "new");

    // A save into a folder that does not exist fails at once.
    EXPECT_FALSE(f.Open(In("no such folder\\x.mod"), false, true));
    EXPECT_EQ(PathExists(In("no such folder\\x.mod")), 0);
    EXPECT_FALSE(f.Write("x", 1));  // nothing open any more
}

TEST_F(FwFolder, FileSystemQueries)
{
    WriteText(In("a.fxp"), "x");
    MakeFolder(In("Pads"));
    // 1 stands for a file and a folder alike. A missing parent folder gives 0, the same as a
    // missing file.
    EXPECT_EQ(PathExists(In("a.fxp")), 1);
    EXPECT_EQ(PathExists(In("Pads")), 1);
    EXPECT_EQ(PathExists(In("b.fxp")), 0);
    EXPECT_EQ(PathExists(In("nowhere\\b.fxp")), 0);

    // The current folder belongs to the whole process, so it is saved here and put back at the
    // end, or later tests would run in a temp folder.
    const FilePath_c before = GetCurrentFolder();
    ASSERT_FALSE(before.IsEmpty());
    EXPECT_TRUE(before.IsAbsolute());
    SetCurrentFolder(In("Pads"));
    // Compares the last name alone, since the system may report the way to the temp folder in
    // another spelling.
    EXPECT_TRUE(EqualTextNoCase(GetCurrentFolder().GetFileName().Text(), "Pads"));
    SetCurrentFolder(FilePath_c(""));  // nothing happens
    EXPECT_TRUE(EqualTextNoCase(GetCurrentFolder().GetFileName().Text(), "Pads"));
    SetCurrentFolder(before);

    const FilePath_c module = GetModuleFolder();
    EXPECT_TRUE(module.IsAbsolute());
    EXPECT_EQ(PathExists(module), 1);
}

TEST_F(FwFolder, SearchesSkipDotFoldersAndFiles)
{
    MakeFolder(In(".svn"));
    MakeFolder(In("Pads"));
    MakeFolder(In("Bass.fxp"));  // a folder with a listed extension
    WriteText(In("a"), "x");
    WriteText(In("b.fxp"), "x");

    File_c search;
    FilePath_c entry;
    std::vector<std::string> folders;
    // The search object keeps the open scan and the returned handle drives the loop. Entry is
    // filled before each pass, and a negative handle ends the loop without a new entry.
    for (int32_t h = FindFirstFolder(search, dir, entry); h >= 0; h = FindNextFolder(search, h, entry))
        folders.push_back(entry.Text());
    // Scans return entries in whatever order the file system has them, so they are sorted before
    // comparing.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"Bass.fxp", "Pads"}));
    EXPECT_FALSE(search.IsSearching());  // closed at the end

    std::vector<std::string> files;
    const ExtensionList_s fxp = Extensions("fxp");
    // Matches by name alone, so the folder "Bass.fxp" is returned as well, while "a" has no
    // extension and is left out.
    for (int32_t h = FindFirstMatchingFile(search, dir, entry, fxp); h >= 0;
         h = FindNextMatchingFile(search, h, entry, fxp))
        files.push_back(entry.Text());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Bass.fxp", "b.fxp"}));  // folders are not excluded

    EXPECT_EQ(FindFirstFolder(search, FilePath_c(""), entry), -1);
    EXPECT_EQ(FindFirstFolder(search, In("missing"), entry), -1);
    EXPECT_EQ(FindFirstMatchingFile(search, In("Pads"), entry, fxp), -1);

    FilePath_c first("untouched");
    // An empty folder path leaves the output alone, but a scan without a match, as in "Pads"
    // below, clears it.
    EXPECT_FALSE(FindFirstFileOfTypes(FilePath_c(""), first, fxp, 512));
    EXPECT_EQ(first.Text(), "untouched");
    // Gives the full path, and skips the folder "Bass.fxp" that the plain scan returned.
    ASSERT_TRUE(FindFirstFileOfTypes(dir, first, fxp, 512));
    EXPECT_EQ(first.Text(), In("b.fxp").Text());  // "b.fxp" sorts before "Bass.fxp"
    EXPECT_FALSE(FindFirstFileOfTypes(In("Pads"), first, fxp, 512));
    EXPECT_TRUE(first.IsEmpty());
    // The upper-case extension shows that the kit search ignores case too.
    WriteText(In("Pads\\Kit.FXB"), "x");
    ASSERT_TRUE(FindFirstKitFile(In("Pads"), first, 512));
    EXPECT_EQ(first.Text(), In("Pads\\Kit.FXB").Text());
}

TEST(FwFolderList, OrderFoldsCaseAndPutsNonAsciiFirst)
{
    std::vector<FilePath_c> names;
    // The first two bytes of the fourth name are a UTF-8 "Ä". The escape \x84 ends before "r"
    // because r is not a hex digit.
    for (const char* n : {"b.fxp", "ab.fxp", "a.fxp", "\xC3\x84rger.fxp", "Layer", "A.fxp", "_x", "a", "B.fxp", "1"})
        names.emplace_back(n);
    // The fixed seed gives the same twenty orders in every run with the same library, so a failure
    // can be repeated.
    std::mt19937 shuffle(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(names.begin(), names.end(), shuffle);
        std::vector<FilePath_c> sorted = names;
        // EntryLess treats "A.fxp" and "a.fxp" as equal. EntryOrder settles that tie with the
        // capital first, so the result does not depend on the order before sorting.
        std::sort(sorted.begin(), sorted.end(), PresetFolderList_c::EntryOrder);
        std::vector<std::string> texts;
        for (const FilePath_c& p : sorted) texts.push_back(p.Text());
        // Letters compare as lower case: "_" (0x5F) comes before "a" (0x61), where upper case
        // would put it after "A" (0x41). "a" precedes "A.fxp" as the shorter text, and "A.fxp"
        // precedes "ab.fxp" because "." is below "b".
        EXPECT_EQ(texts, (std::vector<std::string>{"\xC3\x84rger.fxp", "1", "_x", "a", "A.fxp", "a.fxp", "ab.fxp",
                                                   "B.fxp", "b.fxp", "Layer"}));
    }
    EXPECT_TRUE(PresetFolderList_c::EntryLess(FilePath_c("A.fxp"), FilePath_c("ab.fxp")));
    EXPECT_FALSE(PresetFolderList_c::EntryLess(FilePath_c("A.fxp"), FilePath_c("a.fxp")));
    EXPECT_FALSE(PresetFolderList_c::EntryLess(FilePath_c("a.fxp"), FilePath_c("A.fxp")));
    EXPECT_TRUE(PresetFolderList_c::EntryLess(FilePath_c("ab"), FilePath_c("abc")));
}

TEST_F(FwFolder, ListsFilesOfTheFolderSorted)
{
    for (const char* n : {"b.fxp", "ab.fxp", "readme.txt", "a.fxp"}) WriteText(In(n), "x");
#if !defined(_WIN32)
    WriteText(In("A.fxp"), "x");  // case-distinct names exist only on case-sensitive systems
#endif
    PresetFolderList_c list;
    // The last argument turns the extra "Layer" entry on or off; here the list holds files alone.
    list.Configure("fxp", kMaxFolderEntries, false);
    list.Rescan(dir, false);
#if !defined(_WIN32)
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A.fxp", "a.fxp", "ab.fxp", "b.fxp"}));
#else
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a.fxp", "ab.fxp", "b.fxp"}));
#endif
    // An index on either side of the list gives the text "empty" and an empty base name instead of
    // an access outside the entries.
    EXPECT_EQ(list.GetEntryText(list.GetCount(), false).Text(), "empty");
    EXPECT_EQ(list.GetEntryText(-1, true).Text(), "empty");
    EXPECT_EQ(list.GetEntryBaseName(list.GetCount()), "");
    EXPECT_EQ(list.GetEntryBaseName(list.GetCount() - 1), "b");
    EXPECT_EQ(list.GetEntryText(list.GetCount() - 1, true).Text(), In("b.fxp").Text());
    // The lookup ignores case. Counting from the end makes the check work on both kinds of system:
    // "ab.fxp" is second to last with or without "A.fxp".
    EXPECT_EQ(list.IndexOf("AB.FXP"), list.GetCount() - 2);
    EXPECT_EQ(list.IndexOf("c.fxp"), -3);

    const int32_t count = list.GetCount();
    list.Rescan(FilePath_c(""), false);  // nothing happens
    EXPECT_EQ(list.GetFolder().Text(), dir.Text());
    EXPECT_EQ(list.GetCount(), count);
}

// "Layer" is sorted in among the files instead of being put first or last. It uses up a place:
// with a maximum of 2 there is room for one file, and "Bass.fxp" comes first.
TEST_F(FwFolder, LayerEntryTakesOneOfTheMaximum)
{
    WriteText(In("Lead.fxp"), "x");
    WriteText(In("Bass.fxp"), "x");
    PresetFolderList_c list;
    list.Configure("fxp", kMaxFolderEntries, true);
    list.Rescan(dir, false);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Bass.fxp", "Layer", "Lead.fxp"}));
    list.Configure("fxp", 2, true);
    list.Rescan(dir, false);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Bass.fxp", "Layer"}));
}

// More files than the list takes: the first 208 in list order, whatever order the file system
// returns them in.
TEST_F(FwFolder, CapsAtTheMaximumInListOrder)
{
    // The prefix alternates between "p" and "P". Since case is folded, the number decides the
    // order, and file i has to end up at index i.
    std::vector<std::string> names;
    for (int i = 0; i < 230; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%03d.fxp", (i % 2) ? "P" : "p", i);
        names.push_back(name);
    }
    std::mt19937 shuffle(11);
    std::shuffle(names.begin(), names.end(), shuffle);
    // Created in shuffled order, so a list that took the first 208 files it met would fail.
    for (const std::string& n : names) WriteText(In(n), "x");

    PresetFolderList_c list;
    list.Configure("FXP", kMaxFolderEntries, false);
    list.Rescan(dir, false);
    ASSERT_EQ(list.GetCount(), kMaxFolderEntries);
    for (int i = 0; i < kMaxFolderEntries; ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%s%03d.fxp", (i % 2) ? "P" : "p", i);
        EXPECT_EQ(list.Entries()[static_cast<size_t>(i)].Text(), expected);
    }
    list.Configure("FXP", kMaxFolderEntries, true);
    list.Rescan(dir, false);
    ASSERT_EQ(list.GetCount(), kMaxFolderEntries);
    EXPECT_EQ(list.IndexOf("Layer"), 0);  // "Layer" sorts before the "p..." files
    // Of 208 places "Layer" takes index 0 and the files 000 to 206 take 1 to 207. So number 206 is
    // last and 207, which fitted before, is left out.
    EXPECT_EQ(list.IndexOf("P206.fxp"), kMaxFolderEntries - 1);
    EXPECT_EQ(list.IndexOf("P207.fxp"), -3);  // one file less is taken
}

TEST_F(FwFolder, ExcludedNamesAndSubFolders)
{
    MakeFolder(In("z patterns arp"));
    MakeFolder(In("Pads"));
    MakeFolder(In("Keys"));
    MakeFolder(In("Drums"));
    MakeFolder(In("Bells"));
    PresetFolderList_c list;
    list.Configure("", kMaxFolderEntries, false);
    // Differs in case from the folder on disk, as "keys" does, to show that exclusion ignores
    // case.
    list.AddExcludedName("Z Patterns Arp");
    list.AddExcludedName("keys");
    list.AddExcludedName("Drums");
    list.AddExcludedName("Bells");  // a fourth name is ignored
    // True lists sub folders where false lists files.
    list.Rescan(dir, true);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Bells", "Pads"}));
}

TEST_F(FwFolder, SelectFileFindsThePresetOrItsBank)
{
    MakeFolder(In("Banks"));
    MakeFolder(In("Banks\\Pads"));
    MakeFolder(In("Banks\\Keys"));
    WriteText(In("Banks\\Pads\\Warm.fxp"), "x");
    WriteText(In("Banks\\Pads\\Cold.fxp"), "x");
    PresetFolderList_c list;
    list.Configure("fxp", kMaxFolderEntries, false);
    // With true, the bank is looked up: the parent folder "Banks" is scanned for sub folders and
    // the index is that of "Pads". With false, "Pads" itself is scanned and the index is that of
    // the file. The list keeps the scanned entries either way.
    EXPECT_EQ(list.SelectFile(In("Banks\\Pads\\Warm.fxp"), true), 1);  // Keys, Pads
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Keys", "Pads"}));
    EXPECT_EQ(list.SelectFile(In("Banks\\Pads\\Warm.fxp"), false), 1);  // Cold, Warm
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Cold.fxp", "Warm.fxp"}));
    // An empty path is turned down before any scan, with its own code -4. A file missing from its
    // folder gives -3, the same as IndexOf.
    EXPECT_EQ(list.SelectFile(FilePath_c(""), false), -4);
    EXPECT_EQ(list.GetCount(), 2);  // left as it was
    EXPECT_EQ(list.SelectFile(In("Banks\\Pads\\Hot.fxp"), false), -3);
}
