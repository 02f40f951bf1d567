// zsh's reading of a command text: quotes and escapes, comments,
// substitutions, arithmetic, redirections, here-documents, braces and
// patterns. The words of each simple command go to ShellCommandWords, which
// finds the programs among them.
#pragma once

#include <string>

#include "system/shell_guard.h"

namespace nurlo::ShellReader {

// Reads a whole command text found `depth` levels deep inside substitutions
// and command texts (0 for the text the guard was given).
ShellDecomposition read(const std::string& text, int depth);

}  // namespace nurlo::ShellReader
