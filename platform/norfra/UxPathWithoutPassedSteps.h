#pragma once
// A path written without the steps the system passes over, so that it still names the file the
// system reaches by it: "." steps and doubled separators go, and a ".." goes with the step
// before it, except after a symbolic link on this machine. There ".." is the parent of the
// folder the link leads to, which the text does not tell, so the ".." stays. A relative path's
// links are looked for from the working folder; a step that is not here is taken for a folder.
#include <string>

std::string UxPathWithoutPassedSteps(const std::string& path);
