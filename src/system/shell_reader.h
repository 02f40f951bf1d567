// zsh's reading of a command text: quotes and escapes, comments,
// substitutions, arithmetic, redirections, here-documents, braces and
// patterns. The words of each simple command go to ShellCommandWords, which
// finds the programs among them.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "system/shell_guard.h"

namespace nurlo::ShellReader {

// Nesting deeper than this is refused rather than followed: substitutions,
// arithmetic, command texts and programs that start programs all count, and
// each takes the reading one call deeper.
inline constexpr int kDeepestNesting = 32;

inline constexpr const char* kTooDeep = "the command nests too deeply";
inline constexpr const char* kTooIntricate = "the command nests substitutions too intricately to read";

// What every reading of one command text shares, the readings of the
// command texts found in it included. A "$((" that does not close as
// arithmetic is read again as a substitution, so nesting them multiplies the
// reading; every pass over a character and every program passed on spends
// one allowance, a fixed number of steps for each character of the text, so
// judging costs time in proportion to the text however it is built. Ordinary
// commands are read a few times over at most; a text built to multiply the
// work is refused once the allowance is spent. A text found nested past the
// bound ends every reading at once.
class Reading {
 public:
  explicit Reading(std::size_t length);

  // Spends `steps`; false once the allowance is spent or the reading has ended.
  bool take(std::size_t steps = 1);
  void endTooDeep() { tooDeep_ = true; }
  bool spent() const { return left_ == 0; }
  bool tooDeep() const { return tooDeep_; }
  bool ended() const { return spent() || tooDeep_; }

  // The file a program word runs (ShellNames::resolvedProgram): a command
  // that names one program many times looks along PATH once.
  const std::optional<std::string>& program(const std::string& word);

 private:
  std::size_t left_;
  bool tooDeep_ = false;
  std::map<std::string, std::optional<std::string>> programs_;
};

// Reads the whole command text the guard was given.
ShellDecomposition read(const std::string& text);

// Reads a command text found `depth` levels deep inside the one `reading`
// reads (a shell's command text, a backquoted substitution).
ShellDecomposition read(const std::string& text, int depth, Reading& reading);

}  // namespace nurlo::ShellReader
