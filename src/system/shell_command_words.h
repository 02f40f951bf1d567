// The rules for the words of one simple command: which of them name the
// programs that would run. Assignments and keywords are skipped, wrappers and
// the programs that start another program are looked through, and the
// command texts they run are read in turn.
#pragma once

#include <vector>

#include "system/shell_guard.h"
#include "system/shell_reader.h"
#include "system/shell_word.h"

namespace nurlo::ShellCommandWords {

// Adds the programs the words would run to `result` (and its failure or
// unseen reason); texts they run are read one level deeper than `depth`, and
// each program that starts the words after it takes a level too, all within
// `reading`. Inside a command substitution a case statement cannot be read.
void collectHeads(const std::vector<ShellWord>& words, ShellDecomposition& result, int depth, bool inSubstitution,
                  ShellReader::Reading& reading);

}  // namespace nurlo::ShellCommandWords
