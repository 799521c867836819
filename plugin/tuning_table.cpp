// NoteFreqTable_c: the tuning table's parameters, its frequencies and tuning files.
#include "plugin/tuning_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "framework/chunk_block.h"
#include "framework/file.h"
#include "framework/file_dialog.h"
#include "framework/message_box.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "framework/safe_divide.h"

namespace {

constexpr int32_t kLastEntry = NoteFreqTable_c::kEntries - 1;
// A note that names an entry twelve steps above it for the octave fold of negative notes.
constexpr int32_t kFoldStep = 12;
// Notes below this are read as this: the fold then stays a short loop.
constexpr float kLowestNote = -1024.0f;
// Plausibility of a table from stored data.
constexpr float kMinFirstEntry = 0.01f;
constexpr float kMaxFirstEntry = 20000.0f;
constexpr float kMaxEntry = 1e9f;
// Index digits beyond any valid note number are not accumulated further.
constexpr int32_t kIndexSaturation = 100000;
// Cents digits beyond this integer part cannot be valid; stop accumulating there.
constexpr double kCentsSaturation = 1e7;

bool IsBlankOrControl(unsigned char c)
{
    return c >= 1 && c <= 32;
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(const char* text, int32_t length, const char* word)
{
    int32_t i = 0;
    for (; word[i] != 0; ++i)
        if (i >= length || LowerAscii(text[i]) != word[i])
            return false;
    return true;
}

float FrequencyOfCents(double cents)
{
    return static_cast<float>(NoteFreqTable_c::kNoteZeroHz * std::pow(2.0, cents * NoteFreqTable_c::kCentsExponent));
}

// "note <index> = <cents>" after the word "note": blanks and control characters may stand
// anywhere, the index is 0..127, the cents are digits with an optional ',' or '.' fraction and
// at most kMaxTunCents. False for anything else.
bool ParseNoteLine(const char* text, int32_t length, int32_t* index, float* frequency)
{
    int32_t pos = 4;
    int32_t value = 0;
    int32_t indexDigits = 0;
    bool sawEquals = false;
    for (; pos < length; ++pos) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c >= '0' && c <= '9') {
            value = std::min(value * 10 + (c - '0'), kIndexSaturation);
            ++indexDigits;
        } else if (c == '=') {
            sawEquals = true;
            ++pos;
            break;
        } else if (!IsBlankOrControl(c)) {
            return false;
        }
    }
    if (!sawEquals || indexDigits == 0 || value > 127)
        return false;

    double cents = 0.0;
    double scale = 0.1;
    int32_t centsDigits = 0;
    bool inFraction = false;
    for (; pos < length; ++pos) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c >= '0' && c <= '9') {
            if (inFraction) {
                cents += (c - '0') * scale;
                scale *= 0.1;
            } else {
                cents = cents * 10.0 + (c - '0');
                if (cents > kCentsSaturation)
                    return false;
            }
            ++centsDigits;
        } else if (c == ',' || c == '.') {
            if (inFraction)
                return false;
            inFraction = true;
        } else if (!IsBlankOrControl(c)) {
            return false;
        }
    }
    if (centsDigits == 0 || !(cents <= NoteFreqTable_c::kMaxTunCents))
        return false;
    const float hz = FrequencyOfCents(cents);
    if (!std::isfinite(hz) || hz <= 0.0f)
        return false;
    *index = value;
    *frequency = hz;
    return true;
}

// Sections whose note lines hold the tuning; note lines elsewhere (functional descriptions of
// other sections) are not ours to read.
bool IsTuningSection(const std::string& name)
{
    return name == "tuning" || name == "exact tuning";
}

std::string SectionName(const char* text, int32_t length)
{
    std::string name;
    for (int32_t i = 1; i < length && text[i] != ']'; ++i)
        name.push_back(LowerAscii(text[i]));
    while (!name.empty() && IsBlankOrControl(static_cast<unsigned char>(name.back())))
        name.pop_back();
    size_t first = 0;
    while (first < name.size() && IsBlankOrControl(static_cast<unsigned char>(name[first])))
        ++first;
    return name.substr(first);
}

std::string Quoted(const FilePath_c& path)
{
    return "\"" + path.GetFileName().Text() + "\"";
}

} // namespace

// ---------------------------------------------------------------------------------------------

NoteFreqTable_c::NoteFreqTable_c() = default;
NoteFreqTable_c::~NoteFreqTable_c() = default;

int32_t NoteFreqTable_c::GetModuleCode() const
{
    return MakeFourCharCode("TUN0");
}

void NoteFreqTable_c::DefineGlobalParameters(ParaSet_c** holder)
{
    if (DeclareParameters(holder, 1, kParameterCount)) {
        ParaSet_c* set = GetParaSet();
        DefineVersionParameter(200);
        set->GetParameter(0, kOnOff)->DefineSwitch("On/Off", 0);
        set->GetParameter(0, kFrequencies)->DefineArray("Frequencies", kEntries);
        set->GetParameter(0, kFilePath)->DefineText("TUN-File Path", true, false, nullptr);
        set->GetParameter(0, kLoadCommand)->DefineText("Load Command ", false, false, nullptr);
        FinishDeclaration();
        set->SetOrder(0);
    }
    ParaSet_c* set = GetParaSet();
    if (!set || !set->IsValid())
        return;
    BindCurrentSet(0);
    Parameter_c* frequencies = set->GetParameter(0, kFrequencies);
    if (frequencies && frequencies->GetType() == kParamArray && frequencies->GetArrayCount() == kEntries) {
        frequencies_.store(frequencies, std::memory_order_release);
        BuildDefaultTable();
    }
}

void NoteFreqTable_c::ResetAllParameters()
{
    Part_c::ResetAllParameters();
    BuildDefaultTable();
    notesPerOctave_.store(12, std::memory_order_relaxed);
    semitonesPerStep_.store(1.0f, std::memory_order_relaxed);
}

void NoteFreqTable_c::BuildDefaultTable()
{
    Parameter_c* frequencies = GetFrequencyParameter();
    if (!frequencies)
        return;
    for (int32_t n = 0; n < kEntries; ++n)
        frequencies->SetArrayValue(n, static_cast<float>(kNoteZeroHz * std::pow(2.0, n * kSemitoneExponent)));
    GetParaSet()->SetText(0, kFilePath, kDefaultTableName);
    SetActiveFlag(true);
}

void NoteFreqTable_c::CheckTable()
{
    Parameter_c* frequencies = GetFrequencyParameter();
    if (!frequencies)
        return;
    const float first = frequencies->GetArrayValue(0);
    bool plausible = first >= kMinFirstEntry && first <= kMaxFirstEntry;
    for (int32_t n = 1; plausible && n < kEntries; ++n) {
        const float f = frequencies->GetArrayValue(n);
        plausible = f > 0.0f && f <= kMaxEntry;  // false for NaN too
    }
    if (!plausible)
        BuildDefaultTable();
}

float NoteFreqTable_c::GetEntry(int32_t n) const
{
    const Parameter_c* frequencies = GetFrequencyParameter();
    return frequencies ? frequencies->GetArrayValue(std::clamp(n, 0, kLastEntry)) : 0.0f;
}

float NoteFreqTable_c::GetFrequency(float note) const
{
    const Parameter_c* f = GetFrequencyParameter();
    if (!f)
        return 0.0f;
    if (std::isnan(note))
        note = 0.0f;
    // The last entry answers for the top note and everything above it.
    if (note >= static_cast<float>(kLastEntry))
        return f->GetArrayValue(kLastEntry);
    note = std::max(note, kLowestNote);
    const auto n = static_cast<int32_t>(note);  // toward zero
    int32_t i = n;
    float factor = 1.0f;
    if (n < 0) {
        // Fold up by whole octaves of twelve steps and scale back by the table's own octave ratio.
        const int32_t q = (-n - 1) / kFoldStep + 1;
        i = n + kFoldStep * q;
        const float octave = SafeDivide(f->GetArrayValue(48), f->GetArrayValue(60));
        for (int32_t k = 0; k < q; ++k)
            factor *= octave;
    }
    const float lower = f->GetArrayValue(i);
    const float upper = f->GetArrayValue(i + 1);
    return (lower + (upper - lower) * (note - static_cast<float>(n))) * factor;
}

void NoteFreqTable_c::AnalyseTable()
{
    int32_t notesPerOctave = 12;
    float semitonesPerStep = 1.0f;
    if (HasTable()) {
        const float r = SafeDivide(GetEntry(43), GetEntry(42));
        bool uniform = true;
        for (int32_t n = 44; n <= 78 && uniform; ++n) {
            const float step = SafeDivide(GetEntry(n), GetEntry(n - 1));
            uniform = !(std::fabs(SafeDivide(r, step) - 1.0f) > 0.03f);
        }
        if (uniform && r > 0.0f && std::isfinite(r))
            semitonesPerStep = std::log(r) * 17.31234f;
        const float middle = GetEntry(60);
        float best = middle;
        for (int32_t k = 1; k <= 66; ++k) {
            const float d = std::fabs(GetEntry(60 + k) * 0.5f - middle);
            if (d < best) {
                best = d;
                notesPerOctave = k;
            }
        }
    }
    notesPerOctave_.store(notesPerOctave, std::memory_order_relaxed);
    semitonesPerStep_.store(semitonesPerStep, std::memory_order_relaxed);
}

void NoteFreqTable_c::CommitTable(const float* table)
{
    Parameter_c* frequencies = GetFrequencyParameter();
    for (int32_t n = 0; n < kEntries; ++n)
        frequencies->SetArrayValue(n, table[n]);
}

NoteFreqTable_c::LoadOutcome NoteFreqTable_c::LoadTunFileInto(const FilePath_c& path, float* scratch)
{
    File_c file;
    file.SetReadLimit(static_cast<uint64_t>(kMaxTunFileBytes));
    if (!file.Open(path, true, true)) {
        lastLoadError_ = "The tuning file " + Quoted(path) + " cannot be opened (" + file.GetOpenProblem() + ").";
        return LoadOutcome::kNotOpened;
    }
    const std::string refused = "The tuning file " + Quoted(path) + " was not loaded: ";
    // Read whole (tuning files are a few kilobytes), so that every byte of every line is seen.
    std::string content;
    char chunk[4096];
    for (;;) {
        const int32_t got = file.Read(chunk, static_cast<int32_t>(sizeof chunk));
        if (got <= 0)
            break;
        content.append(chunk, static_cast<size_t>(got));
        if (content.size() > static_cast<size_t>(kMaxTunFileBytes)) {
            lastLoadError_ = refused + "it is larger than " + std::to_string(kMaxTunFileBytes / 1024) + " KB.";
            return LoadOutcome::kRefused;
        }
    }
    file.Close();

    int32_t lineNumber = 0;
    int32_t notes = 0;
    std::vector<int32_t> ignored;
    std::string ignoredWhy;
    bool inTuning = true;  // note lines before the first section header count
    for (size_t at = 0; at < content.size();) {
        size_t end = content.find('\n', at);
        if (end == std::string::npos)
            end = content.size();
        const char* line = content.data() + at;
        auto length = static_cast<int64_t>(end - at);
        at = end + 1;
        ++lineNumber;
        while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n'))
            --length;
        const auto bad = [&](const std::string& why) {
            lastLoadError_ = refused + "line " + std::to_string(lineNumber) + " " + why;
            return LoadOutcome::kRefused;
        };
        // A bad line is left out and named; the file's other entries still apply.
        const auto ignore = [&](const char* why) {
            if (ignored.empty() || ignoredWhy == why) {
                ignoredWhy = why;
            } else {
                ignoredWhy = "is not a note entry or is too long";
            }
            ignored.push_back(lineNumber);
        };
        if (std::memchr(line, 0, static_cast<size_t>(length)) != nullptr)
            return bad("holds a zero byte; this is not a text file.");
        if (length > kMaxTunLine) {
            ignore("is longer than the longest line a tuning file has");
            continue;
        }
        int32_t start = 0;
        while (start < length && IsBlankOrControl(static_cast<unsigned char>(line[start])))
            ++start;
        const char* text = line + start;
        const auto rest = static_cast<int32_t>(length - start);
        if (rest == 0 || text[0] == ';')
            continue;
        if (text[0] == '[') {
            inTuning = IsTuningSection(SectionName(text, rest));
            continue;
        }
        if (!StartsWithNoCase(text, rest, "note") || !inTuning)
            continue;
        int32_t index = 0;
        float hz = 0.0f;
        if (!ParseNoteLine(text, rest, &index, &hz)) {
            ignore("is not a note entry \"note <0..127> = <cents>\"");
            continue;
        }
        scratch[index] = hz;
        ++notes;
    }
    if (!ignored.empty()) {
        // At most a screenful of line numbers; the count says how many there were.
        std::string list;
        for (size_t i = 0; i < ignored.size() && i < 20; ++i)
            list += (i ? ", " : "") + std::to_string(ignored[i]);
        if (ignored.size() > 20)
            list += ", ...";
        lastLoadWarning_ = "The tuning file " + Quoted(path) + ": " + std::to_string(ignored.size()) +
                           (ignored.size() == 1 ? " line was" : " lines were") + " ignored (line " + list + ": " +
                           ignoredWhy + ").";
    }
    if (notes == 0) {
        lastLoadError_ = refused + "it holds no valid note entries." +
                         (ignored.empty() ? std::string() : " " + lastLoadWarning_);
        lastLoadWarning_.clear();
        return LoadOutcome::kRefused;
    }
    return LoadOutcome::kLoaded;
}

bool NoteFreqTable_c::LoadTunFile(const FilePath_c& path)
{
    lastLoadError_.clear();
    lastLoadWarning_.clear();
    if (!HasTable()) {
        lastLoadError_ = "There is no tuning table to load into.";
        return false;
    }
    if (path.IsEmpty()) {
        lastLoadError_ = "No tuning file was named.";
        return false;
    }
    // Entries the file does not name keep their values.
    float scratch[kEntries];
    for (int32_t n = 0; n < kEntries; ++n)
        scratch[n] = GetEntry(n);
    if (LoadTunFileInto(path, scratch) != LoadOutcome::kLoaded)
        return false;
    CommitTable(scratch);
    lastLoadError_.clear();
    return true;
}

bool NoteFreqTable_c::ParameterChanged(int32_t set, int32_t index)
{
    const bool isActive = Part_c::ParameterChanged(set, index);
    ParaSet_c* paraSet = GetParaSet();
    if (set < 0 || set > kMaxSetIndex || !paraSet || !paraSet->HasSet(set) || paraSet->GetParameterCount() <= 0)
        return isActive;
    // Both paths read a file and may show a message.
    if ((index == -1 || index == kFilePath || index == kLoadCommand) && LeaveReactionToIdleSide(set, index))
        return isActive;

    if (index == -1 || index == kFilePath) {
        const FilePath_c path = paraSet->GetPath(set, kFilePath);
        if (path.IsEmpty())
            return isActive;
        // The default table's name is not a file; a file that is gone leaves the stored table as
        // it is without a word (banks carry paths of other machines). A file that is there but
        // not a tuning is said so.
        if (path.Text() != kDefaultTableName && !LoadTunFile(path) && PathExists(path) == 1)
            ShowErrorMessage(kLoadCaption, lastLoadError_.c_str(), FileDialog_c::ParentWindowOf(GetOwner()));
        AnalyseTable();
    } else if (index == kLoadCommand) {
        const FilePath_c path = paraSet->GetPath(set, kLoadCommand);
        if (path.IsEmpty())
            return isActive;
        // The name changes only with the table, so name and table never disagree.
        if (LoadTunFile(path)) {
            paraSet->SetPath(set, kFilePath, path);
            AnalyseTable();
            Part_c::ParameterChanged(set, kFilePath);
            if (!lastLoadWarning_.empty())
                ShowErrorMessage(kLoadCaption, lastLoadWarning_.c_str(), FileDialog_c::ParentWindowOf(GetOwner()));
        } else {
            ShowErrorMessage(kLoadCaption, lastLoadError_.c_str(), FileDialog_c::ParentWindowOf(GetOwner()));
        }
    }
    return isActive;
}
