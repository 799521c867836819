// NoteFreqTable_c: the tuning table: the frequency of every MIDI note 0..128, which the oscillators interpolate for
// fractional notes. It is a global module (module code 'TUN0', one parameter set) so that the bank
// chunk stores it and the host and editor reach it like any parameter. It holds twelve-tone equal
// temperament until a bank or a ".tun" microtuning file changes it; after a file it is analysed for
// its step and octave size so that pitch bend and octave transposition follow the tuning.
//
// Threads: GetFrequency, GetNotesPerOctave and GetSemitonesPerStep run on the audio thread (no
// allocation, no lock). Everything else runs on the user-interface side.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/file_path.h"
#include "framework/module_base.h"

class Parameter_c;

class NoteFreqTable_c : public Part_c {
public:
    static constexpr int32_t kEntries = 129;  // MIDI notes 0..128
    static constexpr double kNoteZeroHz = 8.175798915643707;
    // Kept at these roundings (not the exact 1/12 and 1/1200): stored tables were built with them.
    static constexpr double kSemitoneExponent = 0.083333333333333;
    static constexpr double kCentsExponent = 0.00083333333333333;
    // Lines of a ".tun" file longer than this are refused.
    static constexpr int32_t kMaxTunLine = 320;
    // Larger files are refused unread: a full tuning takes a few kilobytes.
    static constexpr int32_t kMaxTunFileBytes = 1024 * 1024;
    // Highest cents value a ".tun" note may have: about 26.7 octaves above note 0 (some 850 MHz),
    // enough for every tuning written for all 128 notes, far from float overflow.
    static constexpr double kMaxTunCents = 32000.0;
    static constexpr const char* kDefaultTableName = "12 Tone Equal";
    static constexpr const char* kLoadCaption = "Load Tuning";

    enum Parameter_e : int32_t {
        kVersion = 0,
        kOnOff = 1,        // stored, not read by the table
        kFrequencies = 2,  // value array of 129 floats (Hz)
        kFilePath = 3,     // "TUN-File Path"
        kLoadCommand = 4,  // "Load Command ": writing a path here loads that file
        kParameterCount = 5,
    };

    NoteFreqTable_c();
    ~NoteFreqTable_c() override;

    int32_t GetModuleCode() const override;
    // Creates the set (one set, five parameters) unless the holder has it, binds set 0 and builds the
    // equal-tempered table.
    void DefineGlobalParameters(ParaSet_c** holder) override;
    // Back to the defaults means back to equal temperament (an all-zero table would be silent).
    void ResetAllParameters() override;
    // Index -1 or 3: the file named by "TUN-File Path" is applied (when it is a file) and the table
    // analysed. Index 4: the file named by "Load Command " is loaded and, once accepted, becomes
    // "TUN-File Path". A refused file leaves the table as it was and says why in a message box.
    // Written on the audio thread, both wait for the next idle drain.
    bool ParameterChanged(int32_t set, int32_t index) override;

    // Equal temperament, "TUN-File Path" := "12 Tone Equal" (no notification), module active.
    void BuildDefaultTable();
    // Rebuilds equal temperament when any entry is implausible (not finite, not above zero, entry 0
    // outside 0.01..20000 Hz, any other above 1e9 Hz). Called after a bank chunk was read.
    void CheckTable();
    // Hz of a fractional note; 0 without a table. Audio thread.
    float GetFrequency(float note) const;
    int32_t GetNotesPerOctave() const { return notesPerOctave_.load(std::memory_order_relaxed); }
    float GetSemitonesPerStep() const { return semitonesPerStep_.load(std::memory_order_relaxed); }
    // Entry n (clamped into 0..128); 0 without a table.
    float GetEntry(int32_t n) const;
    bool HasTable() const { return frequencies_.load(std::memory_order_acquire) != nullptr; }

    // Reads a ".tun" file into a scratch copy of the table and commits its valid note entries;
    // lines that are not valid entries are left out and named in GetLastLoadWarning. False (table
    // untouched) for no table, an empty path, a file that cannot be opened and a file that is no
    // tuning file at all (no valid entry, binary data, over the size limit); GetLastLoadError then
    // says why. Shows no message itself.
    bool LoadTunFile(const FilePath_c& path);
    // Notes per octave and semitones per step of the current table.
    void AnalyseTable();
    // Why the last LoadTunFile failed; empty after a success.
    const std::string& GetLastLoadError() const { return lastLoadError_; }
    // The lines the last successful load left out, by file and line number; empty when none.
    const std::string& GetLastLoadWarning() const { return lastLoadWarning_; }

private:
    enum class LoadOutcome { kLoaded, kNotOpened, kRefused };
    LoadOutcome LoadTunFileInto(const FilePath_c& path, float* scratch);
    void CommitTable(const float* table);
    Parameter_c* GetFrequencyParameter() const { return frequencies_.load(std::memory_order_acquire); }

    std::atomic<Parameter_c*> frequencies_{nullptr};
    std::atomic<int32_t> notesPerOctave_{12};
    std::atomic<float> semitonesPerStep_{1.0f};
    std::string lastLoadError_;
    std::string lastLoadWarning_;
};
