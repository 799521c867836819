// QuendrixGlo_c: definition of the global part's parameters and the migration of the superseded ones.
#include "engine/global_part.h"

#include "engine/global_part_parameters.h"
#include "engine/modulation_matrix.h"
#include "engine/module_classes.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"

namespace {

// The marker a superseded parameter holds once migrated: its default, so a set saved by the current
// version migrates nothing.
int32_t MigratedMarker(int32_t index)
{
    // The default is read from the definition table, so changing a superseded parameter's default
    // there also moves its marker.
    const GlobalParameterDef_s* d = FindGlobalParameterDef(index);
    return d ? d->defaultValue : 0;
}

// Rows of texts for CodedEnuData_c::Build: entry text, older texts, null; an empty entry ends.
std::vector<const char*> SourceRows()
{
    std::vector<const char*> rows;
    // Each source adds four pointers: the current text, two older ones and the null that closes
    // the row.
    for (const ModulationSource_s& s : GetModulationSourceList())
        rows.insert(rows.end(), {s.listText, s.olderTexts[0], s.olderTexts[1], nullptr});
    // One more null, where the next row's text would stand, ends the whole list.
    rows.push_back(nullptr);
    return rows;
}

std::vector<const char*> DestinationRows()
{
    std::vector<const char*> rows;
    // Destinations have a single older text, so a row takes three pointers here instead of four.
    for (const ModulationDestination_s& d : GetModulationDestinationList())
        rows.insert(rows.end(), {d.listText, d.olderText, nullptr});
    rows.push_back(nullptr);
    return rows;
}

}  // namespace

int32_t QuendrixGlo_c::GetModuleCode() const
{
    return ModuleCode("SYG2");
}

void QuendrixGlo_c::DefineParameters(ParaSet_c** holder, int32_t sets)
{
    // When the base declines, neither list table is built and no parameter is defined.
    if (!DeclareParameters(holder, sets, kGlobalParameterCount))
        return;
    const std::vector<const char*> sources = SourceRows();
    const std::vector<const char*> destinations = DestinationRows();
    // Both tables must be built before the loop, because DefineOne passes their code texts and
    // alias columns to the matrix list parameters.
    sourceTable.Build(sources.data());
    destinationTable.Build(destinations.data());
    // Definitions are written through set 0 only, one index at a time; indexes of one run share a
    // table row.
    for (int32_t i = 0; i < kGlobalParameterCount; ++i)
        DefineOne(GetParaSet()->GetParameter(0, i), i);
    FinishDeclaration();
}

void QuendrixGlo_c::DefineOne(Parameter_c* p, int32_t index)
{
    // A missing parameter or table row is skipped silently, and the loop in DefineParameters goes
    // on with the next index.
    const GlobalParameterDef_s* d = FindGlobalParameterDef(index);
    if (!p || !d)
        return;
    switch (d->type) {
    case kParamNumeric:
        p->DefineNumeric(d->name, d->unit, d->curve, d->minimum, d->maximum, d->decimalsOrWidth, d->defaultValue,
                         d->displayCut);
        break;
    case kParamText:
        p->DefineText(d->name, false, false, "");
        break;
    case kParamLevel: {
        // The table gives the raw range; a minimum one step below a whole decibel means "off".
        const bool minimumIsOff = (d->minimum % 5) != 0;
        // Raw levels count fifths of a decibel. A minimum of -151 is not divisible by 5, so it
        // means "off" and the step is taken back: -150 / 5 = -30 dB. A minimum of -211 gives -42
        // dB in the same way.
        const int32_t minimumDb = (d->minimum + (minimumIsOff ? 1 : 0)) / 5;
        // The limits go over in whole decibels but the default stays raw, so -30 here is -6 dB.
        p->DefineLevel(d->name, minimumDb, d->maximum / 5, d->defaultValue, minimumIsOff);
        break;
    }
    case kParamNote:
        p->DefineNote(d->name, d->minimum, d->maximum, 0, d->defaultValue);
        break;
    case kParamSwitch:
        p->DefineSwitch(d->name, d->defaultValue);
        break;
    case kParamList: {
        const char* text = d->listText;
        const char* const* aliases = d->aliasTexts;
        // The rows of the two matrix lists carry null texts; their entries come from the tables
        // built in DefineParameters.
        if (d->list == GlobalList_e::kMatrixSources) {
            text = sourceTable.GetCodes();
            aliases = sourceTable.GetColumns();
        } else if (d->list == GlobalList_e::kMatrixDestinations) {
            text = destinationTable.GetCodes();
            aliases = destinationTable.GetColumns();
        }
        p->DefineList(d->name, d->unit, d->minimum, d->maximum, d->decimalsOrWidth, d->defaultValue, text, aliases);
        // The top voice count, 13, is the "all" entry and not a number of voices.
        if (index == kGloVoices)
            p->SetInfiniteAtMaximum(true);
        break;
    }
    default:
        break;
    }
}

bool QuendrixGlo_c::ParameterChanged(int32_t set, int32_t index)
{
    // The base handles the change first, and its result is returned whatever the migration moves.
    const bool active = Part_c::ParameterChanged(set, index);
    MigrateSuperseded(set, index);
    return active;
}

// Each step copies an old value to its successor and then resets the old one to its marker, so a
// second run finds nothing to move and cannot overwrite a later edit. Index -1 runs all three
// steps.
void QuendrixGlo_c::MigrateSuperseded(int32_t set, int32_t index)
{
    ParaSet_c* paraSet = GetParaSet();
    auto at = [&](int32_t i) { return paraSet->GetParameter(set, i); };
    // Written without notification: the voices read the moved values at their next note or block.
    if (index == -1 || index == kGloOldFilterBalance) {
        if (!GetParameterRow(set))
            return;
        const int32_t old = at(kGloOldFilterBalance)->GetValue();
        const int32_t marker = MigratedMarker(kGloOldFilterBalance);
        if (old != marker) {
            // The sign flips on the way: an old balance of 25 becomes -25. Both ranges are
            // -100..100, so nothing is clamped.
            at(kGloFilterBalance)->SetValueClamped(-old);
            at(kGloOldFilterBalance)->SetValueClamped(marker);
        }
    }
    if (index == -1 || index == kGloOldEffect0Route) {
        if (!GetParameterRow(set))
            return;
        const int32_t old = at(kGloOldEffect0Route)->GetValue();
        const int32_t marker = MigratedMarker(kGloOldEffect0Route);
        if (old != marker) {
            // The marker is 2, the old default; the remaining old values 0 and 1 both fit the
            // successor's range of 0..1.
            at(kGloEffect0Route)->SetValueClamped(old);
            at(kGloOldEffect0Route)->SetValueClamped(marker);
        }
    }
    if (index == -1 || index == kGloOldSpread) {
        if (!GetParameterRow(set))
            return;
        const int32_t old = at(kGloOldSpread)->GetValue();
        const int32_t marker = MigratedMarker(kGloOldSpread);
        if (old != marker) {
            // One common spread becomes four: an old 1200 is written to every generator's own
            // spread. The marker 5001 lies one above their maximum of 5000, so it cannot be
            // mistaken for a usable spread.
            for (const GlobalGeneratorSlot_s& g : kGloGenerators)
                at(g.spread)->SetValueClamped(old);
            at(kGloOldSpread)->SetValueClamped(marker);
        }
    }
}
