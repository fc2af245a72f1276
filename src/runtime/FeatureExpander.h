#pragma once
// The host variables through which the driver tells project scripts what the attached probe
// supports: "$LIVE_READ_SUPPORTED$", "$LIVE_MEMORY_SUPPORTED$",
// "$RESET_WHILE_EXECUTING_SUPPORTED$" and "$DATA_SAMPLE_SUPPORTED$", each expanding to "TRUE"
// or "FALSE".
#include "norfra/UxArgVarExpander.h"

#include <string>

class FeatureExpander : public UxArgVarExpander
{
public:
    FeatureExpander(const std::string& variableName, bool value) : variableName(variableName), value(value) {}
    bool Expand(std::string& text) override;
    void Set(bool newValue) { value = newValue; }
    bool Value() const { return value; }

private:
    std::string variableName;
    bool value;
};

void SetLiveReadSupported(bool supported);
void SetLiveMemorySupported(bool supported);
void SetResetWhileExecutingSupported(bool supported);
