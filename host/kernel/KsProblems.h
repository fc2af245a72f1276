#pragma once
// Faults the kernel stand-in saw in the driver's use of the kernel: texts, arrays or handles
// freed twice, freed unknown or never freed, operations the stand-in does not answer yet,
// callback entries that wrote past a buffer. Each is printed to standard error when seen and
// kept for the whole process: every test program that links the stand-in, and vesk, fail on
// any of them.
#include <string>
#include <vector>

namespace KsProblems
{

void Report(const std::string& problem);
std::vector<std::string> All();
// Hands over the problems seen so far and forgets them: a test that provokes problems on
// purpose takes them, so that only the unexpected ones fail the run.
std::vector<std::string> TakeAll();

} // namespace KsProblems
