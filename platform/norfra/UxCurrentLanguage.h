#pragma once
// The IDE's current language: a code of letters such as "ENU", chosen by the host.
#include <string>

// The code in force ("ENU" until the host sets another).
std::string UxGetCurrentLanguage();
// Sets the code (the host, or a test).
void UxSetCurrentLanguage(const std::string& code);
