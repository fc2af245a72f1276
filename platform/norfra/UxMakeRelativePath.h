#pragma once
// The host's relative-path operation: a file path expressed relative to the project directory
// ("$PROJ_DIR$") or, with `toolkit` set, to the tool installation ("$TOOLKIT_DIR$"), so that a
// stored path survives moving the project.
#include <string>

// Writes the path in the variable's terms into `out` ("$PROJ_DIR$/src/main.c",
// "$PROJ_DIR$/../lib/x.c") and answers its rank: the number of ".." steps it needed, so that a
// smaller rank is a closer relation. When the variable is not set, or the path is not absolute,
// `out` is the path unchanged and the rank is kUxUnrelatedPathRank.
constexpr int kUxUnrelatedPathRank = 1000;
int UxMakeRelativePath(const std::string& path, bool toolkit, std::string& out);
