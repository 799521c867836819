// ParaSet_c and ParaSetMCFACT_c: the parameters of one module row: one set per layer (or one for a global module), each set one
// value per parameter, and one descriptor per parameter shared by all sets. A set is stored as a
// block: the 12-byte header (tag = module code, size, order) and one item per parameter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/chunk_block.h"
#include "framework/file_path.h"
#include "framework/parameter.h"

// Results of `ParaSet_c::ReadBlock` besides the size of a block it read.
enum BlockReadResult_e : int32_t {
    kBlockReadRefused = -1,  // no such set, no values, or a block whose header does not fit the data
    kBlockReadLocked = -2,   // the set is locked: nothing was read
};

// A string item whose first word reaches this is in counted form (count + 1000000, then one word per
// byte); below it, it is a length-prefixed text like a text item.
inline constexpr int32_t kCodeListBase = 1000000;

class ParaSet_c {
public:
    ParaSet_c(int32_t moduleCode, int32_t sets, int32_t parametersPerSet);
    virtual ~ParaSet_c();
    ParaSet_c(const ParaSet_c&) = delete;
    ParaSet_c& operator=(const ParaSet_c&) = delete;

    virtual void ResetSet(int32_t set);
    // Values of sets first..end-1 back to their defaults; nothing while locked. No notification.
    virtual void ResetSets(int32_t first, int32_t end);
    virtual void ResetAllSets();
    virtual void SetOrder(int32_t order);
    // Every other set becomes a copy of set 0 with data of its own.
    virtual void CopyFirstSetToAll();
    virtual bool IsFirstSetCopied() const;
    // The readers below are final and inline: modules read their values at every chunk.
    virtual bool HasSet(int32_t set) const final { return set >= 0 && set < sets_; }

    // Per value: the index is clamped into the set; a set that does not exist does nothing / gives 0.
    virtual void SetNormalized(int32_t set, int32_t index, float x);
    virtual float GetNormalized(int32_t set, int32_t index) const final
    {
        const Parameter_c* p = GetParameter(set, index);
        return p ? p->GetNormalized() : 0.0f;
    }
    virtual void SetValue(int32_t set, int32_t index, int32_t raw);
    virtual void SetMaximum(int32_t set, int32_t index, int32_t maximum);
    virtual void SetMinimum(int32_t set, int32_t index, int32_t minimum);
    virtual float GetDisplayValue(int32_t set, int32_t index) const final
    {
        const Parameter_c* p = GetParameter(set, index);
        return p ? p->GetDisplayValue() : 0.0f;
    }
    virtual int32_t GetValue(int32_t set, int32_t index) const final
    {
        const Parameter_c* p = GetParameter(set, index);
        return p ? p->GetValue() : 0;
    }
    virtual void SetOn(int32_t set, int32_t index, bool on);
    virtual bool IsOn(int32_t set, int32_t index) const final
    {
        const Parameter_c* p = GetParameter(set, index);
        return p ? p->IsOn() : false;
    }
    virtual float GetDefaultNormalized(int32_t set, int32_t index) const;
    virtual int32_t FindListValue(int32_t set, int32_t index, std::string_view text) const;
    virtual float GetGain(int32_t set, int32_t index) const final
    {
        const Parameter_c* p = GetParameter(set, index);
        return p ? p->GetGain() : 0.0f;
    }
    virtual void SetText(int32_t set, int32_t index, std::string_view text);
    virtual std::string GetText(int32_t set, int32_t index) const;
    virtual void SetString(int32_t set, int32_t index, std::string_view text);
    virtual std::string GetString(int32_t set, int32_t index) const;
    virtual void SetPath(int32_t set, int32_t index, const FilePath_c& path);
    virtual FilePath_c GetPath(int32_t set, int32_t index) const;
    virtual float GetNormalizedStep(int32_t index, int32_t direction) const;
    virtual std::string GetUnit(int32_t set, int32_t index) const;
    virtual std::string GetDisplayText(int32_t set, int32_t index);
    virtual std::string GetName(int32_t set, int32_t index) const;
    virtual Parameter_c* GetSetRow(int32_t set) const final
    {
        if (!valid_ || !HasSet(set))
            return nullptr;
        return rows_[static_cast<size_t>(set)];
    }

    // Bytes WriteBlock needs for the set (the set clamped into range); 0 without values.
    virtual int32_t GetBlockSize(int32_t set) const;
    // Writes the set's block (the set clamped into range) into a destination of GetBlockSize bytes;
    // returns the bytes written, 0 without values.
    virtual int32_t WriteBlock(void* destination, int32_t set) const;
    // Reads a block of `size` readable bytes into the set. The caller has matched the tag. A block
    // that ends early or stops at a bad item keeps what was read; later parameters keep their values.
    // Returns the size given, or a BlockReadResult_e with the set untouched.
    virtual int32_t ReadBlock(const void* data, int32_t size, int32_t set);
    virtual void SetLocked(bool locked);
    virtual void BuildRowTable();
    // A string item in counted form; returns the words written.
    virtual int32_t WriteCodeList(void* destination, const Parameter_c& value) const;
    // A string item of at most `words` words; returns the words read, or -1 when the item does not
    // fit (the value is left as it was).
    virtual int32_t ReadCodeList(const void* data, int32_t words, Parameter_c& value) const;

    // WriteBlock into a destination of `capacity` bytes; 0 when the block does not fit.
    int32_t WriteBlockInto(void* destination, int32_t capacity, int32_t set) const;
    // ReadBlock for blocks from places that carry no tag check of their own (registry values):
    // a block whose tag is not the module code is refused.
    int32_t ReadOwnBlock(const void* data, int32_t size, int32_t set);

    Parameter_c* GetParameter(int32_t set, int32_t index) const
    {
        Parameter_c* row = GetSetRow(set);
        return row ? &row[ClampIndex(index)] : nullptr;
    }
    int32_t GetModuleCode() const { return moduleCode_; }
    int32_t GetOrder() const { return order_; }
    int32_t GetSetCount() const { return sets_; }
    int32_t GetParameterCount() const { return parametersPerSet_; }
    bool IsValid() const { return valid_; }
    bool IsLocked() const { return locked_.load(std::memory_order_relaxed); }

private:
    int32_t ClampIndex(int32_t index) const
    {
        if (index < 0)
            return 0;
        return index >= parametersPerSet_ ? parametersPerSet_ - 1 : index;
    }
    int32_t ClampSet(int32_t set) const;

    std::unique_ptr<Parameter_c[]> values_;
    bool valid_ = false;
    bool firstSetCopied_ = false;
    std::atomic<bool> locked_{false};
    int32_t moduleCode_ = 0;
    int32_t parametersPerSet_ = 0;
    int32_t order_ = -1;
    int32_t sets_ = 0;
    std::unique_ptr<ParameterDescriptor_s[]> descriptors_;
    std::unique_ptr<Parameter_c*[]> rows_;
};

// The variant set whose blocks carry a scrambled size word and a negative order word
// (chunk_block.h). Nothing in this product builds one; readers still accept its blocks.
class ParaSetMCFACT_c : public ParaSet_c {
public:
    using ParaSet_c::ParaSet_c;
    int32_t WriteBlock(void* destination, int32_t set) const override;
};
