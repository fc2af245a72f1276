#pragma once
// A library built against the framework tells it which generation of the framework's stub
// interfaces it was built for, before it uses any of them.
#include "win/WinModule.h"

// The generation this framework provides.
constexpr int kUxStubFrameworkGeneration = 7;

// Answers 0 when `generation` is the framework's, below 0 when the library's is older and above
// 0 when it is newer. The framework remembers the last generation each module announced.
int UxCompareStubFrameworkGeneration(HMODULE module, int generation);
// The generation `module` announced last, or 0 when it announced none.
int UxAnnouncedStubFrameworkGeneration(HMODULE module);
