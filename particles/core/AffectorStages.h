// The stages some affectors place over a particle's life: up to six, each a
// value (a colour, a size, a speed) and the part of the life it stands at,
// set through the parameters "<name>N" and "timeN".
#pragma once

#include <string>

#include "particles/params/ParamDictionary.h"
#include "particles/params/StringConverter.h"

constexpr unsigned kAffectorStages = 6;

// A parameter command for one stage: it holds the stage it serves.
class StageParamCommand : public ParamCommand {
public:
    unsigned mIndex = 0;
};

// Stages kAffectorStages and above do not exist: setting one changes nothing
// and reading one gives the stage default.
template <typename T>
void setStage(T (&stages)[kAffectorStages], unsigned index, const T& value) {
    if (index < kAffectorStages)
        stages[index] = value;
}

template <typename T>
T getStage(const T (&stages)[kAffectorStages], unsigned index, const T& stageDefault) {
    return index < kAffectorStages ? stages[index] : stageDefault;
}

// The first stage i (from 1) with times[i - 1] <= t < times[i], or
// kAffectorStages where no interval holds t.
inline unsigned findStage(const float (&times)[kAffectorStages], float t) {
    unsigned i = 1;
    while (i < kAffectorStages && !(times[i - 1] <= t && t < times[i]))
        ++i;
    return i;
}

// How far t has gone from stage i - 1 to stage i, 0 to 1.
inline float stageFraction(const float (&times)[kAffectorStages], unsigned i, float t) {
    return (t - times[i - 1]) / (times[i] - times[i - 1]);
}

// Adds "<name>N" (described "Stage N <label>.") and "timeN" for every stage
// and tells each command the stage it serves.
template <class ValueCmd, class TimeCmd>
void addStageParameters(ParamDictionary* dict, const std::string& name, const std::string& label, ParameterType type,
                        ValueCmd (&valueCmds)[kAffectorStages], TimeCmd (&timeCmds)[kAffectorStages]) {
    for (unsigned i = 0; i < kAffectorStages; ++i) {
        valueCmds[i].mIndex = i;
        timeCmds[i].mIndex = i;
        const std::string n = StringConverter::toString(static_cast<int>(i));
        dict->addParameter(ParameterDef(name + n, "Stage " + n + " " + label + ".", type), &valueCmds[i]);
        dict->addParameter(ParameterDef("time" + n, "Stage " + n + " time.", PT_REAL), &timeCmds[i]);
    }
}
