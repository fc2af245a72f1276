#pragma once
// The few dynamic-loading calls the binding needs, over the system loader. Libraries are
// opened by full path only, so that the search path can never pick a different file.
#include <string>

namespace DcSharedLibrary
{

// Opens the library at an absolute path; null on failure with the reason in `error`.
void* Open(const std::string& fullPath, std::string& error);
// The address of an export, or null.
void* Symbol(void* module, const char* name);
// Closes a library; false when the system refused.
bool Close(void* module);
// The file name of the module that holds this code, or empty when the system cannot say.
std::string OwnFileName();

} // namespace DcSharedLibrary
