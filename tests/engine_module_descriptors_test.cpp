// Every parameter the opened engine defines stays as programs, hosts and the editor know it: for each
// module code, the descriptors of all its rows (type, name, unit, range, default, curve, texts,
// width, cut, divisor, flags) and the stored block of every set at its defaults, as a fingerprint
// kept here. A changed fingerprint means a stored program or the editor would see something else.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/module_row.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "tests/support/engine_rig.h"

using enginetest::EngineRig;

namespace {

// Unpacks a code from its highest byte down, with shifts of 24, 16, 8 and 0, so 0x53594732 becomes
// "SYG2". The mask drops the sign bits that shifting a negative code would bring in.
std::string CodeText(int32_t code)
{
    std::string text(4, ' ');
    for (int32_t i = 0; i < 4; ++i)
        text[static_cast<size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
    return text;
}

// Formats one piece and adds it to out. The buffer holds 511 characters plus the terminator and
// vsnprintf cuts what goes beyond, so texts that can grow long are added to the string directly
// instead.
void Append(std::string& out, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

// Gives null a visible form, because neither %s nor std::string may be handed a null pointer. A
// descriptor that changes from null to an empty text therefore changes the dump.
const char* Text(const char* text)
{
    return text ? text : "<null>";
}

// One line per parameter of a row's shared descriptors, then the default block of every set.
std::string DumpRow(const ModuleRow_s& row)
{
    std::string out;
    ParaSet_c* set = row.paraSet;
    Append(out, "row %s order %d kind %d places %d\n", CodeText(row.tag).c_str(), static_cast<int>(row.order),
           static_cast<int>(row.kind), static_cast<int>(row.count));
    // A row without a parameter set still contributes its first line, so its order, kind and place
    // count are part of the fingerprint.
    if (!set)
        return out + "no set\n";
    Append(out, "sets %d parameters %d\n", static_cast<int>(set->GetSetCount()),
           static_cast<int>(set->GetParameterCount()));
    for (int32_t i = 0; i < set->GetParameterCount(); ++i) {
        const Parameter_c* p = set->GetParameter(0, i);
        const ParameterDescriptor_s* d = p ? p->GetDescriptor() : nullptr;
        if (!d) {
            // Writing a line for a missing descriptor keeps the gap itself in the fingerprint.
            Append(out, "%d none\n", static_cast<int>(i));
            continue;
        }
        uint32_t curveBits = 0;
        // The curve is dumped as raw bits, since decimal text could round away a small change.
        std::memcpy(&curveBits, &d->curve, sizeof curveBits);
        Append(out, "%d type %d name '%s' unit '%s' range %d..%d default %d curve %08x width %d cut %d divisor %d flags %u",
               static_cast<int>(i), static_cast<int>(d->type), Text(d->name), Text(d->unit),
               static_cast<int>(d->minimum), static_cast<int>(d->maximum), static_cast<int>(d->defaultValue),
               static_cast<unsigned>(curveBits), static_cast<int>(d->width), static_cast<int>(d->displayCut),
               static_cast<int>(d->divisor), static_cast<unsigned>(d->flags));
        out += " list '" + std::string(Text(d->listText)) + "'";
        // The alias array ends at a null pointer, and a null array means there are no aliases.
        for (const char* const* alias = d->aliasTables; alias && *alias; ++alias)
            out += " alias '" + std::string(*alias) + "'";
        out += p->HasPrivateDescriptor() ? " private\n" : "\n";
    }
    // Brings the sets to their defaults before any block is written; otherwise the bytes would
    // depend on what the engine had loaded. This changes the engine's live sets.
    set->ResetAllSets();
    for (int32_t s = 0; s < set->GetSetCount(); ++s) {
        std::vector<uint8_t> block(static_cast<size_t>(set->GetBlockSize(s)));
        // Blocks are sized per set. For an empty one WriteBlock is not called, and the set is
        // recorded with 0 bytes.
        const int32_t written = block.empty() ? 0 : set->WriteBlock(block.data(), s);
        Append(out, "set %d bytes %d:", static_cast<int>(s), static_cast<int>(written));
        for (int32_t b = 0; b < written; ++b)
            Append(out, "%02x", block[static_cast<size_t>(b)]);
        out += "\n";
    }
    return out;
}

// Mixes in each byte by xor and then multiplies, with unsigned overflow wrapping at 64 bits, so
// the order of the text matters. The start value and the multiplier are built into every kept
// number: changing either one invalidates the whole table.
uint64_t Fingerprint(const std::string& text)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The fingerprint of each module code's rows, taken from the engine as it was built.
const std::map<std::string, uint64_t>& KeptFingerprints()
{
    // Keyed by the four-letter code, not by row: rows that share a code share one number, so a
    // change in one of them alters it.
    static const std::map<std::string, uint64_t> kept = {
        {"CMM1", 0xa6b5705572c87fa5ull},
        {"GCN1", 0x58e7492252c6ae63ull},
        {"GO02", 0xac61c9ccb06591dfull},
        {"GOD2", 0xca1941a9966066c3ull},
        {"GOI2", 0xc43fcda7855c9638ull},
        {"ME03", 0xea81ecbdd6c35d8bull},
        {"ME06", 0xc0e5a0ea2a3cfea3ull},
        {"ME07", 0xc96eed5aa5d4daf3ull},
        {"ML01", 0x2e6d6b58dbdbe6c3ull},
        {"ML02", 0xa293845e2d782142ull},
        {"MRG0", 0xca2e1881256bbc2eull},
        {"SEQ1", 0xc5e91c5b1632275dull},
        {"SYG0", 0x3a5bfeed6f806617ull},
        {"SYG1", 0x5f01b4a0b4f6a26dull},
        {"SYG2", 0x62ba164ca814b551ull},
        {"TM01", 0x4631fd18cd7debafull},
        {"VCH0", 0x5346c97e5f90b1f3ull},
        {"VCH1", 0x455220113eb2962bull},
        {"VCM0", 0xa4a875dbb2caf0e6ull},
        {"VCP0", 0x6526ed58ed01b94full},
        {"VCX1", 0x7ed53203a25b74dfull},
        {"VD01", 0x431380992e911744ull},
        {"VD02", 0x76a2e80f0a173897ull},
        {"VDS1", 0x824b368b32b2866bull},
        {"VF01", 0x01bfd10c9d60b8f4ull},
        {"VFL1", 0xbde9eefdb5fbbbe3ull},
        {"VFS0", 0xc811042adfb5057eull},
        {"VGF1", 0xd0f9be02b2e504d7ull},
        {"VGT1", 0x40e0b5aa59fc3b47ull},
        {"VGV1", 0xd080e9ce3aac8ddfull},
        {"VP02", 0x9766e7763a9c775full},
        {"VPH0", 0xff56dea36f6e664bull},
        {"VR01", 0xed1baec8cbb618e7ull},
        {"VWW1", 0xdc176f1803d2579full},
        {"VXM0", 0x34f5161fa6d244b4ull},
    };
    return kept;
}

}  // namespace

TEST(EngineModuleDescriptors, EveryModuleDefinesAndStoresItsParametersAsBefore)
{
    EngineRig rig;
    Quendrix_c& e = rig.Engine();
    std::map<std::string, std::string> dumps;
    // Dumps of rows with the same code are joined in row order, which means that swapping two such
    // rows also changes the fingerprint. Null rows are passed over.
    for (int32_t r = 0; r < e.GetModuleRowCount(); ++r)
        if (const ModuleRow_s* row = e.GetModuleRow(r))
            dumps[CodeText(row->tag)] += DumpRow(*row);
    // Prints the current fingerprints in the same form as the kept list above, for use in the
    // failure messages.
    std::string table;
    for (const auto& [code, dump] : dumps)
        Append(table, "        {\"%s\", 0x%016" PRIx64 "ull},\n", code.c_str(), Fingerprint(dump));
    const std::map<std::string, uint64_t>& kept = KeptFingerprints();
    // Equal sizes, together with the lookup of every dumped code below, prove that both maps hold
    // the same codes. A mismatch here doesn't stop the test, so the loop can still name the code.
    EXPECT_EQ(dumps.size(), kept.size()) << "fingerprints of the engine as built:\n" << table;
    for (const auto& [code, dump] : dumps) {
        SCOPED_TRACE(code);
        const auto found = kept.find(code);
        ASSERT_NE(found, kept.end()) << "a module code without a kept fingerprint:\n" << table;
        EXPECT_EQ(Fingerprint(dump), found->second) << "what the engine defines now:\n" << dump;
    }
}
