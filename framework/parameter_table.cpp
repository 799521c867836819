// A module's parameter definitions written through the definers of their types.
#include "framework/parameter_table.h"

// Fills one value of a module row from a table definition by switching on its type and passing the
// fields that type uses to the matching definer; the other fields are ignored. The
// infinite-maximum mark is added afterwards as a separate step, since no definer takes it.
void DefineParameter(Parameter_c* row, int32_t count, const ParameterDef_s& d)
{
    if (row == nullptr || d.index < 0 || d.index >= count)
        return;
    Parameter_c& p = row[d.index];
    switch (d.type) {
    case kParamNumeric:
        p.DefineNumeric(d.name, d.unit, d.curve, d.minimum, d.maximum, d.decimals, d.value, d.displayCut);
        break;
    case kParamList: p.DefineList(d.name, d.unit, d.minimum, d.maximum, d.width, d.value, d.list, d.aliases); break;
    case kParamSwitch: p.DefineSwitch(d.name, d.value); break;
    case kParamMidiChannel: p.DefineMidiChannel(d.name, d.minimum, d.maximum, d.value); break;
    case kParamNote: p.DefineNote(d.name, d.minimum, d.maximum, d.decimals, d.value); break;
    case kParamLevel: p.DefineLevel(d.name, d.minimum, d.maximum, d.value, d.minimumIsOff); break;
    case kParamPan: p.DefinePan(d.name); break;
    case kParamText: p.DefineText(d.name, d.fileNameOnly, d.noExtension, d.text); break;
    case kParamArray: p.DefineArray(d.name, d.width); break;
    case kParamString: p.DefineString(d.name, d.fileNameOnly, d.noExtension); break;
    // An undefined or unlisted type leaves the value as it was, and returning here also skips the
    // mark below.
    default: return;
    }
    if (d.infiniteAtMaximum)
        p.SetInfiniteAtMaximum(true);
}
