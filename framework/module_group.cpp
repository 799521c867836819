// PartGroup_c: passing the host's events down to a group's child modules.
#include "framework/module_group.h"

#include <algorithm>

#include "framework/module_base.h"
#include "framework/safe_divide.h"

// Forwards host events to the modules stored in a group, in index order. Sample rate, suspend,
// resume and parameter events go to every stored child, while note and fade events skip children
// whose IsEnabled is false. AddChild fills the places and raises the count that bounds these
// loops. Unfilled places stay null, so each loop tests the pointer before the call.
void PartGroup_c::SetSampleRate(float rate)
{
    // Filtered before anything is stored, so the group and its children agree: a rate of 800000
    // reaches them as 0.
    rate = UsableSampleRate(rate);
    sampleRate = rate;
    sampleRateReciprocal = SafeDivide(1.0f, rate);
    for (int32_t i = 0; i < childCount; ++i)
        if (children[i])
            children[i]->SetSampleRate(rate);
}

void PartGroup_c::Suspend()
{
    for (int32_t i = 0; i < childCount; ++i)
        if (children[i])
            children[i]->Suspend();
}

void PartGroup_c::Resume()
{
    for (int32_t i = 0; i < childCount; ++i)
        if (children[i])
            children[i]->Resume();
}

void PartGroup_c::ResetAllParameters()
{
    for (int32_t i = 0; i < childCount; ++i)
        if (children[i])
            children[i]->ResetAllParameters();
}

void PartGroup_c::NotifyAllParametersChanged(int32_t set)
{
    for (int32_t i = 0; i < childCount; ++i)
        if (children[i])
            children[i]->ParameterChanged(set, -1);
}

void PartGroup_c::NoteOn(int32_t set, Note_c note, bool stolen, bool legato)
{
    for (int32_t i = 0; i < childCount; ++i)
        if (children[i] && children[i]->IsEnabled())
            children[i]->NoteOn(set, note, stolen, legato);
}

void PartGroup_c::NoteOff(int32_t set, Note_c note)
{
    for (int32_t i = 0; i < childCount; ++i)
        if (children[i] && children[i]->IsEnabled())
            children[i]->NoteOff(set, note);
}

void PartGroup_c::FadeOut()
{
    for (int32_t i = 0; i < childCount; ++i)
        if (children[i] && children[i]->IsEnabled())
            children[i]->FadeOut();
}

void PartGroup_c::AddChild(int32_t index, Part_c* child)
{
    index = std::clamp(index, 0, kMaxChildren - 1);
    children[index] = child;
    // Index 5 in an empty group makes the count 6, with places 0 to 4 null. Storing null or
    // filling a lower place never lowers the count.
    if (childCount < index + 1)
        childCount = index + 1;
    if (child)
        child->SetParent(this);
}

Part_c* PartGroup_c::GetChild(int32_t index) const
{
    return children[std::clamp(index, 0, kMaxChildren - 1)];
}
