// Parameter_c and ParameterDescriptor_s: one parameter value of one set, and the definition it shares with the same parameter in every
// other set of its module row. The host sees the normalised 0..1 value, the editor the normalised
// value and the display text, stored blocks the raw integer or the entry text, and the DSP code the
// raw value, the display value (raw / divisor) or the linear gain.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/file_path.h"

enum ParameterType_e : int32_t {
    kParamUndefined = 0,
    kParamNumeric = 1,      // raw = display value × 10^decimals; width = decimals
    kParamList = 2,         // raw = entry index from the minimum; width = entry width
    kParamMidiChannel = 3,  // 0..15, 16 = all
    kParamNote = 4,         // mode 0: note; mode 2: note × 100 + cents; width = mode
    kParamLevel = 5,        // steps of 0.2 dB
    kParamSwitch = 6,       // 0 off, 1 on; list "OffOn " of width 3
    kParamText = 7,         // raw 0; the value is a text
    kParamArray = 8,        // raw 0; the value is an array of floats; width = element count
    kParamPan = 9,          // -100..100 hundredths
    kParamReserved = 10,    // never defined; no stored item
    kParamString = 11,      // raw 0; the value is a string
};

enum ParameterFlag_e : uint32_t {
    kFlagMinIsOff = 1,       // levels: the minimum is off (gain 0, shown "-oo")
    kFlagMaxIsInfinite = 2,  // the maximum is shown "oo"
    kFlagNoteNames = 4,      // notes show note names
    kFlagFileNameOnly = 8,   // texts show only the file name of a path
    kFlagNoExtension = 16,   // texts show the name without its extension
};

// Made once per parameter of a module row and shared by the values of all its sets. The texts are
// not owned: definers pass constant texts. A value that changes its range works on a private copy
// whose parent is the shared descriptor.
struct ParameterDescriptor_s {
    int32_t type = kParamUndefined;
    const char* name = nullptr;
    const char* unit = nullptr;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t defaultValue = 0;
    float curve = 0.0f;                      // 0 is linear
    const char* listText = nullptr;          // entries of exactly width characters; a text's default
    const char* const* aliasTables = nullptr;  // null-terminated; older names, laid out like listText
    int16_t width = 0;
    int16_t displayCut = 0;                  // numeric texts cut after this many characters when > 0
    int32_t divisor = 1;                     // display value = raw / divisor
    uint32_t flags = 0;                      // ParameterFlag_e bits
    ParameterDescriptor_s* parent = nullptr;  // the shared descriptor of a private copy
};

class Parameter_c {
public:
    Parameter_c() = default;
    virtual ~Parameter_c();
    Parameter_c(const Parameter_c&) = delete;
    Parameter_c& operator=(const Parameter_c&) = delete;

    // Frees the value data and a private descriptor copy (the value falls back to the shared one).
    virtual void ReleaseData();
    // Binds a descriptor; a private copy is dropped.
    virtual void SetDescriptor(ParameterDescriptor_s* descriptor);

    // Definers: write the bound descriptor, clamp the default into the range and make it the value.
    // Nothing happens without a descriptor.
    void DefineNumeric(const char* name, const char* unit, float curve, int32_t minimum, int32_t maximum,
                       int32_t decimals, int32_t defaultValue, int32_t displayCut);
    // Ignored without a list text or for a width outside 1..31.
    void DefineList(const char* name, const char* unit, int32_t minimum, int32_t maximum, int32_t width,
                    int32_t defaultValue, const char* listText, const char* const* aliasTables);
    void DefineSwitch(const char* name, int32_t defaultValue);
    void DefineMidiChannel(const char* name, int32_t minimum, int32_t maximum, int32_t defaultValue);
    void DefineNote(const char* name, int32_t minimum, int32_t maximum, int32_t mode, int32_t defaultValue);
    // Range minimumDb × 5 .. maximumDb × 5 steps of 0.2 dB, one step lower when the minimum is off.
    void DefineLevel(const char* name, int32_t minimumDb, int32_t maximumDb, int32_t defaultSteps, bool minimumIsOff);
    void DefinePan(const char* name);
    void DefineText(const char* name, bool fileNameOnly, bool noExtension, const char* defaultText);
    void DefineArray(const char* name, int32_t count);
    void DefineString(const char* name, bool fileNameOnly, bool noExtension);

    // Stores the raw value unclamped and derives the display, normalised and gain values.
    void SetRawValue(int32_t raw);
    void SetValueClamped(int32_t raw);
    void SetNormalized(float x);
    void SetOn(bool on);
    // One raw step as a normalised distance, signed by the direction.
    float GetNormalizedStep(int32_t direction) const;
    float GetDefaultNormalized() const;
    void SetMaximum(int32_t maximum);
    void SetMinimum(int32_t minimum);
    bool IsAtInfinity() const;
    // Inline: voices ask it of several switches every block.
    bool IsOn() const { return descriptor_ != nullptr && GetValue() != 0; }

    int32_t GetMinimum() const;
    int32_t GetMaximum() const;
    int32_t GetDefault() const;
    int32_t GetWidth() const;
    int32_t GetType() const;
    const char* GetListText() const;
    uint32_t GetFlags() const;
    void SetInfiniteAtMaximum(bool on);
    void SetShowNoteNames(bool on);
    // The name or unit cut to capacity - 1 characters.
    std::string GetName(int32_t capacity) const;
    std::string GetUnit(int32_t capacity) const;

    // A text parameter's text; empty for every other type.
    std::string GetText() const;
    // The current entry's width characters, trailing blanks kept (the value clamped into range).
    std::string GetListEntryText() const;
    // Raw value of the entry that holds the text (list text only); 0 when there is none.
    int32_t FindListEntry(std::string_view text) const;
    void SelectListEntry(std::string_view text);
    void SetText(std::string_view text);
    void SetStringValue(std::string_view text);
    void SetFromString(std::string_view text);
    void SetFromPath(const FilePath_c& path);
    std::string GetString() const;
    FilePath_c GetPath() const;

    // Element i of an array parameter, the index clamped to the elements; 0 / nothing without one.
    float GetArrayValue(int32_t i) const;
    void SetArrayValue(int32_t i, float x);
    int32_t GetArrayCount() const;

    // "Error!" without a descriptor. A list value outside its range is clamped and stored back.
    std::string GetDisplayText();
    std::string FormatNote() const;
    std::string FormatLevel() const;
    std::string GetTextDisplay() const;

    void ResetToDefault();
    // Text data is always owned by the value; kept for the copy protocol of parameter sets.
    void DuplicateText();
    // This value becomes a copy of another: numbers, descriptor binding and its own copies of the
    // value data and of a private descriptor, so that no two values share data.
    void CopyFrom(const Parameter_c& other);

    // Read by the audio thread without a lock, written on the user-interface side.
    int32_t GetValue() const { return raw_.load(std::memory_order_relaxed); }
    float GetDisplayValue() const { return display_.load(std::memory_order_relaxed); }
    float GetNormalized() const { return normalized_.load(std::memory_order_relaxed); }
    float GetGain() const { return gain_.load(std::memory_order_relaxed); }

    const ParameterDescriptor_s* GetDescriptor() const { return descriptor_; }
    bool HasPrivateDescriptor() const { return ownDescriptor_ != nullptr; }

private:
    void MakePrivateDescriptor();
    std::string EntryText(int32_t raw) const;
    // The only ways to the text: a whole copy out or in, under the text's lock.
    std::string ReadText() const;
    void WriteText(std::string_view text);
    int32_t FindEntryIndex(const char* list, std::string_view text) const;

    std::atomic<float> display_{0.0f};
    std::atomic<float> normalized_{0.0f};
    std::atomic<float> gain_{0.0f};
    ParameterDescriptor_s* descriptor_ = nullptr;
    std::unique_ptr<ParameterDescriptor_s> ownDescriptor_;
    std::atomic<int32_t> raw_{0};
    std::string text_;          // text and string parameters; only through ReadText and WriteText
    std::vector<float> array_;  // array parameters: element count + 1 floats
};

// Normalised value of a raw value under a descriptor's range and curve (single precision).
float ParameterNormalizedFor(const ParameterDescriptor_s& descriptor, int32_t raw);
// 1.0233738^raw (2^(1/30) in single precision) by repeated squaring; 30 steps double the gain.
float ParameterLevelGain(int32_t raw);
