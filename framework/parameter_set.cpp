// ParaSet_c and ParaSetMCFACT_c: the sets of a module row and their stored blocks.
#include "framework/parameter_set.h"

#include <cstring>
#include <new>

namespace {

// Sets × parameters beyond this is not a module row but a mistake.
constexpr int64_t kMaxValues = 1 << 22;

// L of a list or text item: the text and its terminator, rounded up to whole words.
int32_t TextItemLength(size_t textLength) { return static_cast<int32_t>((textLength + 1 + 3) / 4 * 4); }

// Writes int32 L, the text and zero bytes up to L; returns the words written.
int32_t WriteTextItem(uint8_t* out, const std::string& text)
{
    // Counts the terminator before rounding up, so "abc" gives L = 4, while "Pad1" gives L = 8 and
    // this function returns 3 words.
    const int32_t length = TextItemLength(text.size());
    WriteWordLE(out, length);
    // Clearing all L bytes before the copy supplies both the terminator and the padding, so equal
    // texts give equal bytes.
    std::memset(out + 4, 0, static_cast<size_t>(length));
    std::memcpy(out + 4, text.data(), text.size());
    return 1 + length / 4;
}

// The text of a length-prefixed item: up to its terminator within the L bytes.
std::string ReadItemText(const uint8_t* bytes, int32_t length)
{
    // The search stops at L bytes, so callers must have checked that L fits the data. Without a
    // terminator, all L bytes are the text.
    const void* end = std::memchr(bytes, 0, static_cast<size_t>(length));
    const size_t n = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes) : static_cast<size_t>(length);
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

} // namespace

// Allocates all values as one array, set after set, and the descriptors once per parameter. When
// the counts are refused or memory runs out, the object still exists but stays invalid, and
// GetSetRow then gives null for every set.
ParaSet_c::ParaSet_c(int32_t moduleCode, int32_t sets, int32_t parametersPerSet)
    : moduleCode_(moduleCode), parametersPerSet_(parametersPerSet), sets_(sets)
{
    // Multiplied in 64 bits, because the product of two int32 counts could overflow before the
    // limit is tested.
    const int64_t count = static_cast<int64_t>(sets) * parametersPerSet;
    if (sets > 0 && parametersPerSet > 0 && count <= kMaxValues) {
        values_.reset(new (std::nothrow) Parameter_c[static_cast<size_t>(count)]);
        descriptors_.reset(new (std::nothrow) ParameterDescriptor_s[static_cast<size_t>(parametersPerSet)]);
    }
    // Keep both arrays or neither, so the code after this point needs no separate check for each.
    if (!values_ || !descriptors_) {
        values_.reset();
        descriptors_.reset();
        sets_ = sets > 0 ? sets : 0;
        return;
    }
    // Must come before BuildRowTable, which clears the flag again when the row table cannot be
    // allocated.
    valid_ = true;
    BuildRowTable();
    // Only the values of set 0 are bound to the descriptors here. The other rows are filled from
    // set 0 by CopyFirstSetToAll.
    for (int32_t i = 0; i < parametersPerSet_; ++i)
        values_[static_cast<size_t>(i)].SetDescriptor(&descriptors_[static_cast<size_t>(i)]);
}

ParaSet_c::~ParaSet_c()
{
    // Each value's data is released explicitly while the array still exists; the array itself goes
    // afterwards with its unique_ptr.
    if (values_) {
        const int64_t count = static_cast<int64_t>(sets_) * parametersPerSet_;
        for (int64_t i = 0; i < count; ++i)
            values_[static_cast<size_t>(i)].ReleaseData();
    }
}

// Builds the table of row starts that every access by set goes through. With 10 parameters per
// set, row 3 points at value 30.
void ParaSet_c::BuildRowTable()
{
    if (!values_ || sets_ <= 0) {
        rows_.reset();
        return;
    }
    rows_.reset(new (std::nothrow) Parameter_c*[static_cast<size_t>(sets_)]);
    if (!rows_) {
        valid_ = false;
        return;
    }
    for (int32_t s = 0; s < sets_; ++s)
        rows_[static_cast<size_t>(s)] = &values_[static_cast<size_t>(s) * static_cast<size_t>(parametersPerSet_)];
}

// Needs at least one set, which both callers ensure by testing valid_ first. With 4 sets, 9
// becomes 3 and -2 becomes 0.
int32_t ParaSet_c::ClampSet(int32_t set) const
{
    if (set < 0)
        return 0;
    return set >= sets_ ? sets_ - 1 : set;
}

// ---------------------------------------------------------------------------------------------
// Sets

void ParaSet_c::ResetSet(int32_t set) { ResetSets(set, set + 1); }

void ParaSet_c::ResetSets(int32_t first, int32_t end)
{
    if (!valid_ || IsLocked())
        return;
    // These steps make an empty or reversed range cover one set: (5, 3) resets set 2 and (0, 0)
    // resets set 0. With 4 sets, (7, 8) ends as first 7 and end 4, so the loop does not run.
    if (first > end - 1)
        first = end - 1;
    if (first < 0)
        first = 0;
    if (end > sets_)
        end = sets_;
    if (end < first + 1)
        end = first + 1;
    // A first set past the last one must not reach memory beyond the sets.
    if (end > sets_)
        end = sets_;
    for (int32_t s = first; s < end; ++s) {
        Parameter_c* row = rows_[static_cast<size_t>(s)];
        for (int32_t i = 0; i < parametersPerSet_; ++i)
            row[i].ResetToDefault();
    }
}

void ParaSet_c::ResetAllSets() { ResetSets(0, sets_); }

// Until this is called the order is -1, which WriteBlock stores as 0.
void ParaSet_c::SetOrder(int32_t order) { order_ = order; }

void ParaSet_c::CopyFirstSetToAll()
{
    if (!valid_)
        return;
    for (int32_t s = 1; s < sets_; ++s) {
        Parameter_c* row = rows_[static_cast<size_t>(s)];
        for (int32_t i = 0; i < parametersPerSet_; ++i) {
            row[i].CopyFrom(values_[static_cast<size_t>(i)]);
            // Must follow CopyFrom, as it gives the copied value a text of its own. The destructor
            // releases every value separately, so rows must not depend on set 0's data.
            row[i].DuplicateText();
        }
    }
    // Stays true from here on; later changes to set 0 do not clear it.
    firstSetCopied_ = true;
}

bool ParaSet_c::IsFirstSetCopied() const { return firstSetCopied_; }

// The lock holds off ResetSets and ReadBlock, which test it once on entry. The per-value setters
// and CopyFirstSetToAll do not look at it. Relaxed order makes only the flag itself atomic and
// does not order the value writes around it.
void ParaSet_c::SetLocked(bool locked) { locked_.store(locked, std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------------
// Per-value operations

void ParaSet_c::SetNormalized(int32_t set, int32_t index, float x)
{
    if (Parameter_c* p = GetParameter(set, index))
        p->SetNormalized(x);
}

void ParaSet_c::SetValue(int32_t set, int32_t index, int32_t raw)
{
    if (Parameter_c* p = GetParameter(set, index))
        p->SetValueClamped(raw);
}

void ParaSet_c::SetMaximum(int32_t set, int32_t index, int32_t maximum)
{
    if (Parameter_c* p = GetParameter(set, index))
        p->SetMaximum(maximum);
}

void ParaSet_c::SetMinimum(int32_t set, int32_t index, int32_t minimum)
{
    if (Parameter_c* p = GetParameter(set, index))
        p->SetMinimum(minimum);
}

void ParaSet_c::SetOn(int32_t set, int32_t index, bool on)
{
    if (Parameter_c* p = GetParameter(set, index))
        p->SetOn(on);
}

float ParaSet_c::GetDefaultNormalized(int32_t set, int32_t index) const
{
    const Parameter_c* p = GetParameter(set, index);
    return p ? p->GetDefaultNormalized() : 0.0f;
}

int32_t ParaSet_c::FindListValue(int32_t set, int32_t index, std::string_view text) const
{
    const Parameter_c* p = GetParameter(set, index);
    return p ? p->FindListEntry(text) : 0;
}

void ParaSet_c::SetText(int32_t set, int32_t index, std::string_view text)
{
    if (Parameter_c* p = GetParameter(set, index))
        p->SetText(text);
}

std::string ParaSet_c::GetText(int32_t set, int32_t index) const
{
    const Parameter_c* p = GetParameter(set, index);
    return p ? p->GetText() : std::string();
}

void ParaSet_c::SetString(int32_t set, int32_t index, std::string_view text)
{
    if (Parameter_c* p = GetParameter(set, index))
        p->SetFromString(text);
}

std::string ParaSet_c::GetString(int32_t set, int32_t index) const
{
    const Parameter_c* p = GetParameter(set, index);
    return p ? p->GetString() : std::string();
}

void ParaSet_c::SetPath(int32_t set, int32_t index, const FilePath_c& path)
{
    if (Parameter_c* p = GetParameter(set, index))
        p->SetFromPath(path);
}

FilePath_c ParaSet_c::GetPath(int32_t set, int32_t index) const
{
    const Parameter_c* p = GetParameter(set, index);
    return p ? p->GetPath() : FilePath_c();
}

float ParaSet_c::GetNormalizedStep(int32_t index, int32_t direction) const
{
    // The step is asked of set 0, whose values the constructor binds to the descriptors.
    const Parameter_c* p = GetParameter(0, index);
    return p ? p->GetNormalizedStep(direction) : 0.0f;
}

std::string ParaSet_c::GetUnit(int32_t set, int32_t index) const
{
    const Parameter_c* p = GetParameter(set, index);
    return p ? p->GetUnit(24) : std::string();
}

std::string ParaSet_c::GetDisplayText(int32_t set, int32_t index)
{
    Parameter_c* p = GetParameter(set, index);
    return p ? p->GetDisplayText() : std::string();
}

std::string ParaSet_c::GetName(int32_t set, int32_t index) const
{
    const Parameter_c* p = GetParameter(set, index);
    return p ? p->GetName(24) : std::string();
}

// ---------------------------------------------------------------------------------------------
// Stored blocks

int32_t ParaSet_c::GetBlockSize(int32_t set) const
{
    if (!valid_)
        return 0;
    const Parameter_c* row = rows_[static_cast<size_t>(ClampSet(set))];
    // Follows the same cases as WriteBlock, so a change to an item's layout must be made in both.
    // The sum is kept in 64 bits until the end.
    int64_t size = kChunkBlockHeaderSize;
    for (int32_t i = 0; i < parametersPerSet_; ++i) {
        const Parameter_c& p = row[i];
        switch (p.GetType()) {
        case kParamList:
            size += 4 + TextItemLength(p.GetListEntryText().size());
            break;
        case kParamText:
            size += 4 + TextItemLength(p.GetText().size());
            break;
        case kParamString:
            // One word for the count and one whole word per byte of the string, as WriteCodeList
            // lays it out: "ab" takes 12 bytes.
            size += 4 + 4 * static_cast<int64_t>(p.GetString().size());
            break;
        case kParamArray:
            size += 4 + 4 * static_cast<int64_t>(p.GetArrayCount());
            break;
        default:
            size += 4;  // the reserved type too, although it writes nothing
            break;
        }
    }
    // Saturates instead of wrapping, so an oversized set cannot look small to the capacity test in
    // WriteBlockInto.
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

int32_t ParaSet_c::WriteBlock(void* destination, int32_t set) const
{
    if (!valid_ || destination == nullptr)
        return 0;
    auto* out = static_cast<uint8_t*>(destination);
    const Parameter_c* row = rows_[static_cast<size_t>(ClampSet(set))];
    WriteWordLE(out, moduleCode_);
    WriteWordLE(out + 8, order_ < 0 ? 0 : order_);
    // Position in words from the start of the block, beginning after the three header words. A
    // numeric value followed by the text "abc" moves it from 3 to 4 to 6, giving a block of 24
    // bytes.
    int32_t w = 3;
    for (int32_t i = 0; i < parametersPerSet_; ++i) {
        const Parameter_c& p = row[i];
        uint8_t* item = out + 4 * static_cast<size_t>(w);
        switch (p.GetType()) {
        case kParamList:
            w += WriteTextItem(item, p.GetListEntryText());
            break;
        case kParamText:
            w += WriteTextItem(item, p.GetText());
            break;
        case kParamString:
            w += WriteCodeList(item, p);
            break;
        case kParamArray: {
            const int32_t count = p.GetArrayCount();
            WriteWordLE(item, count);
            for (int32_t j = 0; j < count; ++j)
                WriteFloatLE(item + 4 + 4 * static_cast<size_t>(j), p.GetArrayValue(j));
            w += 1 + count;
            break;
        }
        // Writes no word, and ReadBlock consumes none for this type, so the items after it stay
        // aligned.
        case kParamReserved:
            break;
        default:
            WriteWordLE(item, p.GetValue());
            w += 1;
            break;
        }
    }
    // The size word comes last because the item lengths are only known now. It counts bytes and
    // includes the header.
    WriteWordLE(out + 4, w * 4);
    return w * 4;
}

int32_t ParaSet_c::WriteBlockInto(void* destination, int32_t capacity, int32_t set) const
{
    // Tested before the first byte is written, so a destination that is too small stays untouched.
    // An invalid object has size 0 and gets 0 from WriteBlock.
    if (destination == nullptr || GetBlockSize(set) > capacity)
        return 0;
    return WriteBlock(destination, set);
}

int32_t ParaSet_c::WriteCodeList(void* destination, const Parameter_c& value) const
{
    auto* out = static_cast<uint8_t*>(destination);
    const std::string text = value.GetString();
    const auto count = static_cast<int32_t>(text.size());
    WriteWordLE(out, count + kCodeListBase);
    // Bytes are sign-extended into their words: 0xE9 is stored as -23, and ReadCodeList gets 0xE9
    // back by masking the low 8 bits. "ab" becomes 1000002, 97, 98.
    for (int32_t j = 0; j < count; ++j)
        WriteWordLE(out + 4 + 4 * static_cast<size_t>(j), static_cast<int32_t>(static_cast<int8_t>(text[static_cast<size_t>(j)])));
    return count + 1;
}

int32_t ParaSet_c::ReadCodeList(const void* data, int32_t words, Parameter_c& value) const
{
    if (data == nullptr || words < 1)
        return -1;
    const auto* in = static_cast<const uint8_t*>(data);
    const int32_t first = ReadWordLE(in);
    // The first word decides the form. Negative words also come this way and are refused by the
    // length test below.
    if (first < kCodeListBase) {
        // Text form, laid out like a text item.
        const int32_t length = first;
        if (length < 4 || 4 + static_cast<int64_t>(length) > 4 * static_cast<int64_t>(words))
            return -1;
        value.SetFromString(ReadItemText(in + 4, length));
        return 1 + length / 4;
    }
    const int64_t count = static_cast<int64_t>(first) - kCodeListBase;
    // Tested before the string is allocated, so a damaged count cannot request a huge buffer. A
    // first word of exactly 1000000 is an empty string and uses one word.
    if (1 + count > words)
        return -1;
    std::string text(static_cast<size_t>(count), '\0');
    for (int64_t j = 0; j < count; ++j)
        text[static_cast<size_t>(j)] = static_cast<char>(ReadWordLE(in + 4 + 4 * j) & 0xFF);
    value.SetFromString(text);
    return static_cast<int32_t>(count + 1);
}

int32_t ParaSet_c::ReadBlock(const void* data, int32_t size, int32_t set)
{
    // Unlike WriteBlock, a set out of range is refused rather than clamped, so a block never lands
    // in another set.
    if (!valid_ || data == nullptr || !HasSet(set))
        return kBlockReadRefused;
    if (IsLocked())
        return kBlockReadLocked;
    ChunkBlockHeader_s header;
    if (!ReadChunkBlockHeader(data, size, header))
        return kBlockReadRefused;

    const auto* in = static_cast<const uint8_t*>(data);
    // The header's size bounds the walk, not the size passed in; bytes after the block are
    // ignored, yet the return value is still the size given.
    const int32_t words = header.size / 4;
    Parameter_c* row = rows_[static_cast<size_t>(set)];
    int32_t w = 3;
    // The test of w guarantees that each item's first word lies inside the block. A shorter block
    // simply ends the loop, and the remaining parameters are not touched.
    for (int32_t i = 0; i < parametersPerSet_ && w < words; ++i) {
        Parameter_c& p = row[i];
        // Reset before the item is checked, so a parameter whose item turns out bad is left at its
        // default, not at its earlier value.
        p.ResetToDefault();
        const uint8_t* item = in + 4 * static_cast<size_t>(w);
        const int32_t left = words - w;
        // Items carry no type of their own. The type of the parameter in the row decides how the
        // words are read, so the parameter order and types must match those the block was written
        // with.
        switch (p.GetType()) {
        case kParamList:
        case kParamText: {
            const int32_t length = ReadWordLE(item);
            if (length < 4 || 4 + static_cast<int64_t>(length) > 4 * static_cast<int64_t>(left))
                return size;
            const std::string text = ReadItemText(item + 4, length);
            if (p.GetType() == kParamList)
                p.SelectListEntry(text);
            else
                p.SetText(text);
            w += 1 + length / 4;
            break;
        }
        case kParamString: {
            const int32_t used = ReadCodeList(item, left, p);
            if (used < 0)
                return size;
            w += used;
            break;
        }
        case kParamArray: {
            const int32_t count = ReadWordLE(item);
            // A count of zero or less is an empty array that uses just its count word. A positive
            // count must fit the words left.
            if (count > 0 && 1 + static_cast<int64_t>(count) > left)
                return size;
            // Floats beyond the elements this value has are stepped over, not piled onto the last one.
            const int32_t elements = p.GetArrayCount();
            for (int32_t j = 0; j < count && j < elements; ++j)
                p.SetArrayValue(j, ReadFloatLE(item + 4 + 4 * static_cast<size_t>(j)));
            // Advances by the stored count, not by the elements taken: 8 stored floats for a
            // 4-element array move w by 9, keeping the next item aligned.
            w += 1 + (count > 0 ? count : 0);
            break;
        }
        case kParamReserved:
            break;
        default:
            p.SetValueClamped(ReadWordLE(item));
            w += 1;
            break;
        }
    }
    return size;
}

int32_t ParaSet_c::ReadOwnBlock(const void* data, int32_t size, int32_t set)
{
    ChunkBlockHeader_s header;
    // The tag is compared before ReadBlock tests the lock, so a foreign block gives
    // kBlockReadRefused even while the set is locked.
    if (!ReadChunkBlockHeader(data, size, header) || header.tag != moduleCode_)
        return kBlockReadRefused;
    return ReadBlock(data, size, set);
}

// Lets the base class write a plain block, then re-encodes the size and order words in place; the
// tag and the items stay as written. The plain size is returned, since the stored size word no
// longer gives the byte count directly.
int32_t ParaSetMCFACT_c::WriteBlock(void* destination, int32_t set) const
{
    const int32_t size = ParaSet_c::WriteBlock(destination, set);
    // Nothing was written in this case and the destination may be null, so the header words must
    // not be touched.
    if (size <= 0)
        return size;
    auto* out = static_cast<uint8_t*>(destination);
    WriteWordLE(out + 4, EncodeVariantSize(size));
    WriteWordLE(out + 8, EncodeVariantOrder(ReadWordLE(out + 8)));
    return size;
}
