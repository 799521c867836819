// ProgramLibrary: program slots, banks and chunks. A layer's program is the blocks of every per-layer
// module row's set for that layer; the bank chunk the host stores holds the global settings, every
// layer's settings, the global modules, the tuning and every layer's program. A bank may also carry
// the controller assignments, which are read but never written here: they are kept in the registry.
// Chunks from outside (the host, preset files) are checked whole before anything changes.
#include "plugin/program_library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "framework/chunk_block.h"
#include "framework/module_base.h"
#include "framework/parameter_set.h"
#include "framework/system_clock.h"
#include "plugin/midi_layer.h"
#include "plugin/synth.h"

namespace {

// The first word of a block header is compared with these tags. Only the block kinds that need
// handling of their own are named here; the other blocks are matched against the tags in the
// module rows.
constexpr int32_t kTagLayerSettings = MakeFourCharCode("SYG1");
constexpr int32_t kTagTuning = MakeFourCharCode("TUN0");
constexpr int32_t kTagProgram = MakeFourCharCode("PROG");
constexpr int32_t kTagEffectProgram = MakeFourCharCode("FXPG");
constexpr int32_t kTagControllers = MakeFourCharCode("ECS1");
constexpr int32_t kTagMidi = MakeFourCharCode("MID1");

constexpr const char* kProgramCaption = "Nevrolt Load Error";
constexpr const char* kBankCaption = "Bank Load Error";

// The tag's four characters in reading order (non-printing ones as '?').
std::string TagText(int32_t tag)
{
    std::string text(4, ' ');
    for (int32_t i = 0; i < 4; ++i) {
        // The shift runs 24, 16, 8, 0, so the highest byte becomes the first character. The cast
        // to unsigned keeps the shift free of sign extension for tags with the top bit set.
        const auto c = static_cast<unsigned char>(static_cast<uint32_t>(tag) >> (24 - 8 * i));
        text[static_cast<size_t>(i)] = (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
    }
    return text;
}

// Builds the problem text the checks share. Text that would not fit in the 160 bytes is cut off by
// snprintf, so a long lead-in costs the end of the message, which is the byte offset.
std::string Describe(const char* what, int32_t offset, int32_t tag, int32_t order)
{
    char text[160];
    std::snprintf(text, sizeof(text), "%s: block '%s' order %d at byte %d", what, TagText(tag).c_str(), order,
                  offset);
    return text;
}

// Walks the block headers of a chunk; stops with a problem text at the first header that does not
// fit the data (too short, size word below the header or past the data, not word aligned).
template <typename Visit>
bool WalkBlocks(const uint8_t* data, int32_t size, std::string* problem, Visit&& visit)
{
    int32_t offset = 0;
    while (offset < size) {
        ChunkBlockHeader_s h;
        // This has to come before the header is read: the error path below reads the words at
        // bytes 0 and 8 straight from the data and relies on a whole header being there.
        if (size - offset < kChunkBlockHeaderSize) {
            *problem = "the data ends inside a block header at byte " + std::to_string(offset);
            return false;
        }
        // When the read fails, the contents of h are not used. The tag and order for the message
        // are taken from the raw words instead.
        if (!ReadChunkBlockHeader(data + offset, size - offset, h)) {
            *problem = Describe("size word below the header or past the data", offset, ReadWordLE(data + offset),
                                ReadWordLE(data + offset + 8));
            return false;
        }
        // Sizes in whole words keep each following header on a word boundary, counted from the
        // start of the data. A block of 42 bytes would put the next header at byte 42 and is
        // refused.
        if (h.size % 4 != 0) {
            *problem = Describe("size not a multiple of four", offset, h.tag, h.order);
            return false;
        }
        // The visitor fills in the problem text itself before it returns false; nothing is added
        // here.
        if (!visit(offset, h))
            return false;
        // The size word counts the header as well as the payload, so this lands on the next
        // header. Sizes below the header were refused above, so each round moves forward and the
        // walk ends.
        offset += h.size;
    }
    return true;
}

} // namespace

// ---- Storage ---------------------------------------------------------------------------------------------

bool ProgramLibrary::AllocateLists(int32_t layers)
{
    // The new arrays hold null pointers until the loop fills them. On a false return, whatever was
    // made so far stays in the members, and ReleaseLists frees it.
    programLists.reset(new (std::nothrow) std::unique_ptr<PresetFolderList_c>[static_cast<size_t>(layers)]);
    bankLists.reset(new (std::nothrow) std::unique_ptr<PresetFolderList_c>[static_cast<size_t>(layers)]);
    if (!programLists || !bankLists)
        return false;
    for (int32_t i = 0; i < layers; ++i) {
        programLists[static_cast<size_t>(i)].reset(new (std::nothrow) PresetFolderList_c());
        bankLists[static_cast<size_t>(i)].reset(new (std::nothrow) PresetFolderList_c());
        if (!programLists[static_cast<size_t>(i)] || !bankLists[static_cast<size_t>(i)])
            return false;
    }
    return true;
}

// Also drops the two multi lists, which AllocateLists does not create. Pointers handed out by
// GetProgramList and GetBankList are dead after this, and both return null from then on.
void ProgramLibrary::ReleaseLists()
{
    programLists.reset();
    bankLists.reset();
    multiProgramList.reset();
    multiBankList.reset();
}

// Makes only the pointer arrays, each one entry longer than its slot count; the entries are null
// until a program is stored. Without effect slots the effect array is not touched.
bool ProgramLibrary::AllocateSlots(int32_t instrumentSlots, int32_t effectSlots)
{
    instrumentPrograms.reset(new (std::nothrow) std::unique_ptr<MemC_c>[static_cast<size_t>(instrumentSlots + 1)]);
    if (!instrumentPrograms)
        return false;
    if (effectSlots > 0) {
        effectPrograms.reset(new (std::nothrow) std::unique_ptr<MemC_c>[static_cast<size_t>(effectSlots + 1)]);
        if (!effectPrograms)
            return false;
    }
    return true;
}

void ProgramLibrary::ReleaseSlots()
{
    instrumentPrograms.reset();
    effectPrograms.reset();
}

PresetFolderList_c* ProgramLibrary::GetProgramList(int32_t layer) const { return ListOfLayer(programLists, layer); }

PresetFolderList_c* ProgramLibrary::GetBankList(int32_t layer) const { return ListOfLayer(bankLists, layer); }

// The result is borrowed, the library keeps ownership. The index is checked against
// instrumentCount and not against the length of the array, so AllocateLists must have been given
// at least that many layers.
PresetFolderList_c* ProgramLibrary::ListOfLayer(const LayerLists& lists, int32_t layer) const
{
    if (!lists || layer < 0 || layer >= synth.instrumentCount)
        return nullptr;
    return lists[static_cast<size_t>(layer)].get();
}

// ---- Checks ---------------------------------------------------------------------------------------------

bool ProgramLibrary::CheckProgramChunk(const uint8_t* data, int32_t size, std::string* problem)
{
    // Callers may pass null for the problem; the texts then go into this local string and are
    // dropped.
    std::string local;
    std::string& why = problem ? *problem : local;
    if (!data || size < kChunkBlockHeaderSize) {
        why = "the program chunk is shorter than one block";
        return false;
    }
    // One flag per module row and not per tag, so a block under its own tag and a second one whose
    // translated tag leads to the same row count as a repeat.
    std::vector<bool> seen(static_cast<size_t>(synth.moduleRowCount), false);
    return WalkBlocks(data, size, &why, [&](int32_t offset, const ChunkBlockHeader_s& h) {
        const int32_t translated = synth.TranslateChunkTag(h.tag);
        // Rows 0 and 1 take no part in a program; storing and loading one start at row 2 as well.
        // A module the chunk has no block for is no error here: loading leaves it at its reset
        // values.
        for (int32_t r = 2; r < synth.moduleRowCount; ++r) {
            const ModuleRow_s& row = synth.moduleRows[static_cast<size_t>(r)];
            if (row.kind != kModuleInstrument || row.order != h.order || (row.tag != h.tag && row.tag != translated))
                continue;
            if (!row.paraSet) {
                why = Describe("module without parameters", offset, h.tag, h.order);
                return false;
            }
            if (seen[static_cast<size_t>(r)]) {
                why = Describe("repeated block", offset, h.tag, h.order);
                return false;
            }
            seen[static_cast<size_t>(r)] = true;
            return true;
        }
        // LoadInstrumentProgram puts the same question for a block without a row. The two must
        // agree, or a chunk that passes here would stop halfway through its load.
        if (synth.AcceptUnknownChunkTag(h.tag, h.order))
            return true;
        why = Describe("unknown block in a program", offset, h.tag, h.order);
        return false;
    });
}

bool ProgramLibrary::CheckBankChunk(const uint8_t* data, int32_t size, std::string* problem)
{
    std::string local;
    std::string& why = problem ? *problem : local;
    if (!data || size < kChunkBlockHeaderSize) {
        why = "the bank chunk is shorter than one block";
        return false;
    }
    // WriteBankChunk refuses totals from the same limit on, so a bank it has written is not turned
    // away here for its size.
    if (size >= Synth::kBankBufferBytes) {
        why = "the bank chunk is larger than any bank";
        return false;
    }
    struct Seen_s {
        int32_t tag;
        int32_t order;
    };
    // Keyed by tag and order together: layer blocks share a tag and differ only in order, so
    // 'PROG' 0 and 'PROG' 1 may both appear, but a second 'PROG' 0 is refused.
    std::vector<Seen_s> seen;
    return WalkBlocks(data, size, &why, [&](int32_t offset, const ChunkBlockHeader_s& h) {
        for (const Seen_s& s : seen)
            if (s.tag == h.tag && s.order == h.order) {
                why = Describe("repeated block", offset, h.tag, h.order);
                return false;
            }
        seen.push_back({h.tag, h.order});
        // Accepted with any order and any contents, because ReadBankChunk steps over this block.
        if (h.tag == kTagMidi)
            return true;
        if (h.tag == kTagControllers) {
            // The order word picks the set the block is read into, so that set must exist before
            // the bank is accepted.
            const ParaSet_c* set = synth.controllerAssignments.GetParaSet();
            if (!set || !set->HasSet(h.order)) {
                why = Describe("controller assignments out of place", offset, h.tag, h.order);
                return false;
            }
            return true;
        }
        if (h.tag == kTagProgram) {
            if (h.order < 0 || h.order >= synth.instrumentSlotCount) {
                why = Describe("program for a layer that does not exist", offset, h.tag, h.order);
                return false;
            }
            std::string inner;
            // The payload is itself a run of blocks. Byte positions in the inner text count from
            // the start of this program, while the outer text gives the position in the bank. A
            // program block without payload fails as too short.
            if (!CheckProgramChunk(data + offset + kChunkBlockHeaderSize, h.size - kChunkBlockHeaderSize, &inner)) {
                why = Describe("bad program", offset, h.tag, h.order) + " (" + inner + ")";
                return false;
            }
            return true;
        }
        if (h.tag == kTagLayerSettings) {
            // ReadBankChunk uses this parameter set without a null test of its own and relies on
            // the refusal here; the tuning set below is handled the same way.
            if (h.order < 0 || h.order >= synth.instrumentSlotCount || !synth.synGloIns.GetParaSet()) {
                why = Describe("settings for a layer that does not exist", offset, h.tag, h.order);
                return false;
            }
            return true;
        }
        if (h.tag == kTagTuning) {
            if (h.order != 0 || !synth.tuningSet) {
                why = Describe("tuning block out of place", offset, h.tag, h.order);
                return false;
            }
            return true;
        }
        // Global modules only: a per-layer module's block means a program was passed as a bank.
        for (int32_t r = 0; r < synth.moduleRowCount; ++r) {
            // Row 0 is accepted whatever its kind. ReadBankChunk picks its rows with the same
            // condition, so a change to one must be made to the other.
            const ModuleRow_s& row = synth.moduleRows[static_cast<size_t>(r)];
            if (row.tag == h.tag && row.order == h.order && row.paraSet && (r == 0 || row.kind == kModuleGlobal))
                return true;
        }
        why = Describe("unknown block in a bank", offset, h.tag, h.order);
        return false;
    });
}

// ---- Program slots -----------------------------------------------------------------------------------------

void ProgramLibrary::StoreInstrumentProgram(int32_t slot)
{
    if (!instrumentPrograms || synth.instrumentSlotCount <= 0)
        return;
    // An index out of range is pulled to the nearest slot and not refused: with 4 slots, 7 becomes
    // 3 and -1 becomes 0.
    slot = std::clamp(slot, 0, synth.instrumentSlotCount - 1);
    std::unique_ptr<MemC_c>& stored = instrumentPrograms[static_cast<size_t>(slot)];
    // The old chunk goes first, so each early return below leaves the slot empty instead of
    // holding a program that no longer matches the parameters.
    stored.reset();
    if (!synth.CanStoreInstrumentProgram(slot))
        return;
    int64_t size = 0;
    for (int32_t r = 2; r < synth.moduleRowCount; ++r) {
        const ModuleRow_s& row = synth.moduleRows[static_cast<size_t>(r)];
        if (!row.paraSet)
            return;
        if (row.kind == kModuleInstrument)
            size += row.paraSet->GetBlockSize(slot);
    }
    // The sum is kept in 64 bits and bounded here before it is narrowed to 32. An empty program is
    // not stored either.
    if (size <= 0 || size >= Synth::kBankBufferBytes)
        return;
    auto chunk = std::make_unique<MemC_c>(static_cast<int32_t>(size));
    if (!chunk->GetMemory())
        return;
    int32_t position = 0;
    // Clearing the two low bits rounds down to whole words, so 103 becomes 100. The position below
    // moves in whole words too, which keeps block starts aligned.
    const int32_t end = static_cast<int32_t>(size) & ~3;
    for (int32_t r = 2; r < synth.moduleRowCount && position < end; ++r) {
        const ModuleRow_s& row = synth.moduleRows[static_cast<size_t>(r)];
        if (row.kind != kModuleInstrument)
            continue;
        const int32_t written = row.paraSet->WriteBlockInto(chunk->GetMemory() + position, end - position, slot);
        if (written <= 0)
            break;
        position += written & ~3;
    }
    // The slot gets the chunk only now; until here it stays empty.
    stored = std::move(chunk);
}

// Spreads the stored chunk over the parameter sets of the layer's modules. It does not check the
// chunk as a whole: SetInstrumentProgramChunk does that before it puts a chunk into the slot.
void ProgramLibrary::LoadInstrumentProgram(int32_t slot)
{
    if (!instrumentPrograms || synth.instrumentSlotCount <= 0)
        return;
    slot = std::clamp(slot, 0, synth.instrumentSlotCount - 1);
    // A slot beyond the last layer uses the last layer's lock, while the parameters read below are
    // still those of the slot itself.
    Instrument_c* layer =
        synth.instruments ? synth.instruments[static_cast<size_t>(std::min(slot, synth.instrumentCount - 1))] : nullptr;
    const MemC_c* chunk = instrumentPrograms[static_cast<size_t>(slot)].get();
    if (!layer || !chunk)
        return;
    // The audio thread only try-locks: the layer renders silence for a block instead of half a program.
    const bool locked = layer->GetRenderLock().Lock();
    // Resetting comes before reading, so a module without a block in the chunk ends at its reset
    // values and keeps nothing of the previous program.
    for (int32_t r = 2; r < synth.moduleRowCount; ++r) {
        const ModuleRow_s& row = synth.moduleRows[static_cast<size_t>(r)];
        if (row.kind == kModuleInstrument && row.paraSet && row.paraSet->HasSet(slot))
            row.paraSet->ResetSet(slot);
    }
    const uint8_t* data = chunk->GetMemory();
    const int32_t size = chunk->GetSize();
    int32_t offset = 0;
    while (data && size - offset >= kChunkBlockHeaderSize) {
        ChunkBlockHeader_s h;
        if (!ReadChunkBlockHeader(data + offset, size - offset, h))
            break;
        const int32_t translated = synth.TranslateChunkTag(h.tag);
        bool read = false;
        for (int32_t r = 2; r < synth.moduleRowCount && !read; ++r) {
            const ModuleRow_s& row = synth.moduleRows[static_cast<size_t>(r)];
            if (row.kind == kModuleInstrument && row.order == h.order && row.paraSet &&
                (row.tag == h.tag || row.tag == translated)) {
                // The block is passed on with its header. The first matching row takes it and ends
                // the search; the set index is the slot and does not come from the order word,
                // which only helps to identify the module.
                row.paraSet->ReadBlock(data + offset, h.size, slot);
                read = true;
            }
        }
        // Reading stops at a block that neither a row nor the synth accepts; modules whose blocks
        // come later keep their reset values. The message is posted, not shown, since the render
        // lock may still be held here.
        if (!read && !synth.AcceptUnknownChunkTag(h.tag, h.order)) {
            char text[320];
            std::snprintf(text, sizeof(text), "format mismatch %s (%s) Order %d", TagText(h.tag).c_str(),
                          TagText(translated).c_str(), h.order);
            synth.PostErrorMessage(kProgramCaption, text);
            break;
        }
        offset += h.size;
    }
    // The load goes on even if the lock was not obtained, so it is given back only when it was
    // taken.
    if (locked)
        layer->GetRenderLock().Unlock();
}

// Takes the parameter locks of layers first up to, but not including, end. The range is cut to the
// existing layers, so 0 to instrumentCount holds them all. The rendering thread takes none and so
// does not wait here. Locks are taken in rising layer order, which keeps two overlapping holds
// from each waiting for the other.
LayerWriteHold::LayerWriteHold(Synth& synth, int32_t first, int32_t end)
{
    if (Synth::IsRenderingThread() || !synth.instruments)
        return;
    for (int32_t i = std::max(first, 0); i < std::min(end, synth.instrumentCount); ++i) {
        Instrument_c* layer = synth.instruments[static_cast<size_t>(i)];
        // A lock not taken in time is gone on without, as every timed lock is.
        if (layer && layer->GetParameterLock().Lock())
            held.push_back(&layer->GetParameterLock());
    }
}

LayerWriteHold::~LayerWriteHold() { Release(); }

// Lets go in the reverse of the order taken. Clearing the list makes a second call do nothing, so
// setChunk can release early and leave the destructor to run afterwards.
void LayerWriteHold::Release()
{
    for (auto i = held.rbegin(); i != held.rend(); ++i)
        (*i)->Unlock();
    held.clear();
}

// On true, the caller must unblock events at the end only if alreadyBlocked is false; otherwise an
// outer load owns the block and lifts it. On false, the block tried here has been undone and
// lastChunkProblem is set.
bool ProgramLibrary::HoldEventsForLoad(bool& alreadyBlocked)
{
    alreadyBlocked = synth.eventsBlocked.load();
    if (alreadyBlocked || synth.BlockEventsAndWaitForAudio())
        return true;
    synth.UnblockEvents();
    synth.UpdateCanProcess();
    lastChunkProblem = "the audio engine stayed busy";
    return false;
}

// Answers -1 when there is no data, 0 when the load is refused, and the size when it is done. On a
// refusal the layer and its stored chunk stay as they were, since the checks, the copy and the
// wait all come before the first change.
int32_t ProgramLibrary::SetInstrumentProgramChunk(int32_t slot, const void* data, int32_t size)
{
    if (!data || size <= 0)
        return -1;
    if (!instrumentPrograms || slot < 0 || slot >= synth.instrumentSlotCount || slot >= synth.instrumentCount ||
        !synth.instruments || !synth.instruments[static_cast<size_t>(slot)])
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string problem;
    if (!CheckProgramChunk(bytes, size, &problem)) {
        // The caller tells the user, naming where the chunk came from.
        lastChunkProblem = problem;
        return 0;
    }
    // The library keeps its own copy, so the caller's memory need not outlive the call. Copying
    // before the layer is held also keeps the time it is silent short.
    auto copy = std::make_unique<MemC_c>(size);
    if (!copy->GetMemory())
        return 0;
    std::memcpy(copy->GetMemory(), bytes, static_cast<size_t>(size));

    // Only this layer is held: its events are refused and the load waits (with a time-out) until the
    // audio thread has left the layer's block, which renders nothing until the hold ends, so the
    // audio side never reads half a program. The other layers render on. The voice table stays the
    // audio thread's: it frees the layer's voices before anything of the layer renders again, so no
    // old voice plays the new program. Inside a bank or multi load, which holds the whole engine,
    // the layer is handed over at once. Writers on other threads wait for the load.
    Synth::LayerWriteHold writes(synth, slot, slot + 1);
    if (!synth.BeginLayerLoad(slot)) {
        lastChunkProblem = "the audio engine stayed busy";
        return 0;
    }
    // The order matters: LoadInstrumentProgram reads from the slot, so the chunk goes in first,
    // and the layer is initialised and reported as loaded only once its parameters are in place.
    instrumentPrograms[static_cast<size_t>(slot)] = std::move(copy);
    LoadInstrumentProgram(slot);
    synth.InitInstrument(slot);
    synth.OnInstrumentProgramLoaded(slot);
    if (refreshAfterProgram.load()) {
        synth.RefreshEditor();
        if (synth.GetHostKind() != kHostCubase)
            synth.RequestHostDisplayUpdate();
    }
    // Ends what BeginLayerLoad started. A return added between the two would have to call this as
    // well, or the layer would stay held. The write hold ends after it, when the function returns.
    synth.EndLayerLoad(slot);
    return size;
}

// Writes the layer's current parameter values out as a chunk and loads that chunk back, so the
// layer goes through the same steps as for a program from outside.
void ProgramLibrary::ReapplyInstrumentProgram(int32_t slot)
{
    if (!instrumentPrograms || slot < 0 || slot >= synth.instrumentSlotCount || slot >= synth.instrumentCount ||
        !synth.instruments || !synth.instruments[static_cast<size_t>(slot)])
        return;
    // Storing can leave the slot empty, for instance when CanStoreInstrumentProgram says no; the
    // layer's parameters then stay as they are and nothing is loaded.
    StoreInstrumentProgram(slot);
    const MemC_c* stored = instrumentPrograms[static_cast<size_t>(slot)].get();
    if (!stored || !stored->GetMemory() || stored->GetSize() <= 0)
        return;
    // The setter replaces the stored chunk it is given: it gets a copy.
    const std::vector<uint8_t> program(stored->GetMemory(), stored->GetMemory() + stored->GetSize());
    synth.SetInstrumentProgramChunk(slot, program.data(), static_cast<int32_t>(program.size()));
}

// Answers -1 for a bad slot, -2 without an out pointer, 0 when there is nothing to give, and
// otherwise the size. The pointer handed out belongs to the slot and is valid only until the slot
// is next stored or loaded.
int32_t ProgramLibrary::GetInstrumentProgramChunk(int32_t slot, void** out)
{
    if (slot < 0 || slot >= synth.instrumentSlotCount)
        return -1;
    if (!out)
        return -2;
    *out = nullptr;
    StoreInstrumentProgram(slot);
    const MemC_c* chunk = instrumentPrograms ? instrumentPrograms[static_cast<size_t>(slot)].get() : nullptr;
    if (!chunk || !chunk->GetMemory())
        return 0;
    *out = chunk->GetMemory();
    return chunk->GetSize();
}

// Gives each layer in the range its own index as program number, so layer 2 gets program 2, and
// sets the edited mark for layer 0 alone. The end is exclusive, and the range is cut to the
// existing slots.
void ProgramLibrary::InitInstrumentSlots(int32_t first, int32_t end)
{
    for (int32_t i = std::max(first, 0); i < std::min(end, synth.instrumentSlotCount); ++i) {
        synth.synGloIns.SetValue(i, SynGloIns_c::kProgram, i);
        synth.synGloIns.SetValue(i, SynGloIns_c::kEdited, i == 0 ? 1 : 0);
    }
    synth.OnInstrumentProgramsLoaded(first, end);
}

void ProgramLibrary::OnInstrumentProgramsLoaded(int32_t first, int32_t end)
{
    for (int32_t i = std::max(first, 0); i < std::min(end, synth.instrumentSlotCount); ++i)
        synth.OnInstrumentProgramLoaded(i);
}

// ---- The bank ---------------------------------------------------------------------------------------------

int32_t ProgramLibrary::WriteBankChunk(void** out)
{
    if (!out)
        return 0;
    *out = synth.bankBuffer.get();
    // The out pointer has already been set by now, so callers must go by the returned size and not
    // by the pointer.
    if (!synth.bankBuffer || !instrumentPrograms)
        return 0;
    // Programs are stored afresh from the current values first, because the total below is built
    // from the sizes of the stored chunks.
    for (int32_t k = 0; k < synth.instrumentSlotCount; ++k)
        StoreInstrumentProgram(k);

    ParaSet_c* globals = synth.synGlo.GetParaSet();
    ParaSet_c* layerSettings = synth.synGloIns.GetParaSet();
    if (!globals || !layerSettings || !synth.tuningSet)
        return 0;
    // This sum must name the same blocks, under the same conditions, as the writes below. It
    // becomes the capacity given to WriteBlockInto, so a block written but not counted here would
    // run out of room.
    int64_t total = globals->GetBlockSize(0);
    for (int32_t k = 0; k < synth.instrumentSlotCount; ++k)
        total += layerSettings->GetBlockSize(k);
    for (int32_t r = 2; r < synth.moduleRowCount; ++r) {
        const ModuleRow_s& row = synth.moduleRows[static_cast<size_t>(r)];
        if (row.kind == kModuleGlobal && row.paraSet)
            total += row.paraSet->GetBlockSize(0);
    }
    total += synth.tuningSet->GetBlockSize(0);
    // An empty slot adds nothing and gets no block below. On loading, ReadBankChunk takes such a
    // layer up from its current values instead.
    for (int32_t k = 0; k < synth.instrumentSlotCount; ++k)
        if (const MemC_c* p = instrumentPrograms[static_cast<size_t>(k)].get())
            total += p->GetSize() + kChunkBlockHeaderSize;
    if (total >= Synth::kBankBufferBytes)
        return 0;

    uint8_t* base = synth.bankBuffer.get();
    const auto capacity = static_cast<int32_t>(total);
    int32_t position = 0;
    // Appends one set as a block and moves the position on. The order word is the third word of
    // the header, at byte 8. It is replaced for the layer settings, where the reader takes the
    // layer from it, and for the tuning, which CheckBankChunk accepts only with order 0.
    const auto put = [&](const ParaSet_c* set, int32_t index, int32_t orderWord, bool overwriteOrder) {
        const int32_t n = set->WriteBlockInto(base + position, capacity - position, index);
        if (n > 0 && overwriteOrder)
            WriteWordLE(base + position + 8, orderWord);
        position += std::max(n, 0);
        return n > 0;
    };
    bool ok = put(globals, 0, 0, false);
    for (int32_t k = 0; ok && k < synth.instrumentSlotCount; ++k)
        ok = put(layerSettings, k, k, true);
    for (int32_t r = 2; ok && r < synth.moduleRowCount; ++r) {
        const ModuleRow_s& row = synth.moduleRows[static_cast<size_t>(r)];
        if (row.kind == kModuleGlobal && row.paraSet)
            ok = put(row.paraSet, 0, 0, false);
    }
    ok = ok && put(synth.tuningSet, 0, 0, true);
    for (int32_t k = 0; ok && k < synth.instrumentSlotCount; ++k) {
        const MemC_c* p = instrumentPrograms[static_cast<size_t>(k)].get();
        if (!p)
            continue;
        if (!p->GetMemory() || p->GetSize() < 1)
            return 0;
        // A program is wrapped in a header of tag, size and order. The size includes this outer
        // header, as WalkBlocks expects, and the order is the layer, so layer 2's program is
        // written with order 2.
        WriteWordLE(base + position, kTagProgram);
        WriteWordLE(base + position + 4, p->GetSize() + kChunkBlockHeaderSize);
        WriteWordLE(base + position + 8, k);
        std::memcpy(base + position + kChunkBlockHeaderSize, p->GetMemory(), static_cast<size_t>(p->GetSize()));
        position += p->GetSize() + kChunkBlockHeaderSize;
    }
    return ok ? position : 0;
}

VstInt32 ProgramLibrary::getChunk(void** data, bool isPreset)
{
    if (!synth.opened.load() || !data)
        return 0;
    Synth::HostCallScope scope(synth);
    if (synth.GetHostKind() == kHostKore)
        synth.DrainIdleQueue();
    // The negative answers of the getter become 0, so the host gets a size or nothing. The memory
    // stays the library's: the slot's chunk for a preset, the shared bank buffer for a bank, which
    // the next save overwrites.
    if (isPreset)
        return std::max(synth.GetInstrumentProgramChunk(synth.GetEditInstrument(), data), 0);
    return WriteBankChunk(data);
}

// Reads a whole bank into the synth and answers its size, or 0 if it is refused. The flag leaves
// the current tuning and controller assignments alone even when the bank carries them.
int32_t ProgramLibrary::ReadBankChunk(const void* data, int32_t size, bool skipControllersAndTuning)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (std::string problem; !CheckBankChunk(bytes, size, &problem)) {
        lastChunkProblem = problem;
        return 0;
    }
    // Nothing changes under the audio thread or another writer: events stay blocked and writes wait
    // while the blocks are read.
    Synth::LayerWriteHold writes(synth, 0, synth.instrumentCount);
    bool alreadyBlocked = false;
    if (!HoldEventsForLoad(alreadyBlocked))
        return 0;
    // The previous value is kept and put back at the end: inside setChunk the flag is already true
    // and must stay so until setChunk has finished its own steps.
    const bool outerBankLoad = loadingBank.exchange(true);
    std::vector<bool> programRead(static_cast<size_t>(std::max(synth.instrumentSlotCount, 0)), false);
    int32_t offset = 0;
    while (size - offset >= kChunkBlockHeaderSize) {
        ChunkBlockHeader_s h;
        if (!ReadChunkBlockHeader(bytes + offset, size - offset, h))
            break;
        const uint8_t* block = bytes + offset;
        if (h.tag == kTagProgram) {
            // Goes through the same setter as a single program, so the payload is checked and
            // copied into its slot. The outer header is stripped first, because the setter expects
            // the inner blocks alone.
            synth.SetInstrumentProgramChunk(h.order, block + kChunkBlockHeaderSize, h.size - kChunkBlockHeaderSize);
            if (h.order >= 0 && h.order < synth.instrumentSlotCount)
                programRead[static_cast<size_t>(h.order)] = true;
        } else if (h.tag == kTagLayerSettings) {
            synth.synGloIns.GetParaSet()->ReadBlock(block, h.size, h.order);
        } else if (h.tag == kTagTuning) {
            if (!skipControllersAndTuning)
                synth.tuningSet->ReadBlock(block, h.size, 0);
        } else if (h.tag == kTagControllers) {
            if (!skipControllersAndTuning)
                synth.controllerAssignments.ReadStoredBlock(block, h.size, h.order);
        } else if (h.tag != kTagMidi && h.tag != kTagEffectProgram) {
            for (int32_t r = 0; r < synth.moduleRowCount; ++r) {
                const ModuleRow_s& row = synth.moduleRows[static_cast<size_t>(r)];
                if (row.tag == h.tag && row.order == h.order && row.paraSet && (r == 0 || row.kind == kModuleGlobal))
                    row.paraSet->ReadBlock(block, h.size, 0);
            }
        }
        offset += h.size;
    }
    // A layer the bank holds no program for is taken up as if its values had come as its program,
    // so one load gives the state that saving the bank and loading it again gives.
    for (int32_t k = 0; k < synth.instrumentSlotCount; ++k)
        if (!programRead[static_cast<size_t>(k)])
            ReapplyInstrumentProgram(k);
    // Taken after all blocks are read, since the global settings may have changed it. A bank made
    // with more layers is cut to the existing ones: a stored 9 becomes 3 with 4 layers.
    const int32_t edit =
        std::clamp(synth.synGlo.GetValue(0, SynGlo_c::kEditInstrument), 0, std::max(synth.instrumentCount - 1, 0));
    synth.SelectEditInstrument(edit);
    // With a multi list, program and bank numbers come from the global settings; without one, the
    // program number is that of the layer being edited.
    if (multiProgramList) {
        synth.curProgram = synth.synGlo.GetValue(0, SynGlo_c::kProgram);
        currentBank = synth.synGlo.GetValue(0, SynGlo_c::kBank);
    } else {
        synth.curProgram = synth.synGloIns.GetValue(edit, SynGloIns_c::kProgram);
    }
    // Counted anew from the settings just read, because the old count belongs to the layers as
    // they were before the load.
    soloCount = 0;
    for (int32_t i = 0; i < synth.instrumentCount; ++i)
        soloCount += synth.synGloIns.GetValue(i, SynGloIns_c::kSolo);
    loadingBank.store(outerBankLoad);
    // Lifts only a block set by this call. Under setChunk, events stay refused until the preset
    // paths and tables are settled as well.
    if (!alreadyBlocked)
        synth.UnblockEvents();
    synth.UpdateCanProcess();
    return size;
}

VstInt32 ProgramLibrary::setChunk(void* data, VstInt32 byteSize, bool isPreset)
{
    if (!synth.opened.load())
        return 0;
    Synth::HostCallScope scope(synth);
    synth.DrainIdleQueue();
    // The loads hold the layers they change against writes on other threads; a message is shown only
    // once they are let go.
    int32_t result = 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (isPreset) {
        const int32_t layer = synth.GetEditInstrument();
        // Cleared so that a refusal that sets no text of its own does not show the problem of an
        // earlier load.
        lastChunkProblem.clear();
        result = synth.SetInstrumentProgramChunk(layer, data, byteSize);
        if (result > 0) {
            // The hold taken inside the setter ended when it returned, so the layer is held again
            // for these further writes.
            Synth::LayerWriteHold writes(synth, layer, layer + 1);
            synth.synGloIns.SetValue(layer, SynGloIns_c::kNotesOn, 0);
            synth.OnInstrumentProgramLoaded(layer);
        } else if (result == 0 && data && byteSize > 0) {
            // A negative answer was already explained to the user by the setter.
            lastChunkProblem = "The program could not be loaded: " + lastChunkProblem;
            synth.ShowErrorMessage(kProgramCaption, lastChunkProblem.c_str());
        }
    } else if (std::string problem; !CheckBankChunk(bytes, byteSize, &problem)) {
        lastChunkProblem = "The bank could not be loaded: " + problem;
        synth.ShowErrorMessage(kBankCaption, lastChunkProblem.c_str());
    } else if (Synth::LayerWriteHold writes(synth, 0, synth.instrumentCount); !synth.BlockEventsAndWaitForAudio()) {
        // The audio thread did not leave its render in time: nothing is changed under it.
        synth.UnblockEvents();
        synth.UpdateCanProcess();
        lastChunkProblem = "The bank could not be loaded: the audio engine stayed busy";
        // The hold is declared in the condition and would otherwise last to the end of the whole
        // if statement, so it is let go by hand before the message.
        writes.Release();
        synth.ShowErrorMessage(kBankCaption, lastChunkProblem.c_str());
    } else {
        // The write hold from the condition above is still in force throughout this branch, and
        // events are blocked. ReadBankChunk therefore finds both in place and leaves the
        // unblocking to the end of this branch.
        loadingBank.store(true);
        // Modules the bank has no block for start from their reset values and keep nothing of the
        // previous bank.
        synth.ResetAllModules();
        result = synth.ReadBankChunk(data, byteSize, false);
        for (int32_t i = 0; i < synth.instrumentCount; ++i)
            synth.synGloIns.SetValue(i, SynGloIns_c::kNotesOn, 0);
        synth.outputsProbed.store(false);
        // Presets named in the bank are looked for in the current library.
        for (int32_t i = 0; i < synth.instrumentCount; ++i) {
            // Layers without a preset path are skipped, so their settings and list positions are
            // not touched.
            FilePath_c path = GetPresetLoadPath(i);
            if (path.IsEmpty())
                continue;
            RelocateToLibrary(path);
            synth.synGloIns.GetParaSet()->SetText(i, SynGloIns_c::kPresetLoadPath, path.Text());
            SyncPresetListsToPath(i, path);
        }
        if (multiChunkMark.load() || multiLoading.load() || bankLoadMark.load()) {
            FilePath_c multi = GetMultiLoadPath();
            RelocateToLibrary(multi);
            synth.synGlo.SetText(0, SynGlo_c::kMultiLoad, multi.Text());
            SyncMultiListsToPath(multi);
        }
        libraryLoaded.store(true);
        // The layers are reported as loaded only after their paths have been rewritten, and while
        // events are still blocked.
        synth.OnInstrumentProgramsLoaded(0, synth.instrumentCount);
        synth.noteFreqTable.CheckTable();
        synth.noteFreqTable.ParameterChanged(0, -1);
        // The flag is cleared before events are let in again, so the first event after the load
        // does not find it still set.
        loadingBank.store(false);
        synth.UnblockEvents();
        synth.UpdateCanProcess();
    }
    // Stamped after refused loads too; only a call made before the synth is opened leaves the time
    // as it was.
    lastSetChunkTime.store(GetSystemMilliseconds());
    return result;
}
