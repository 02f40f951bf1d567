// zsh's reading of a command text: quotes and escapes, comments,
// substitutions, arithmetic, redirections, here-documents, braces and
// patterns. The words of each simple command go to ShellCommandWords, which
// finds the programs among them.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "system/shell_guard.h"

namespace nurlo::ShellReader {

// Nesting deeper than this is refused rather than followed: substitutions,
// arithmetic, command texts and programs that start programs all count, and
// each takes the reading one call deeper.
inline constexpr int kDeepestNesting = 32;

inline constexpr const char* kTooDeep = "the command nests too deeply";
inline constexpr const char* kTooIntricate = "the command nests substitutions too intricately to read";
inline constexpr const char* kStopped = "the call was stopped before its command was read";

// What every reading of one command text shares, the readings of the
// command texts found in it included. A "$((" that does not close as
// arithmetic is read again as a substitution, so nesting them multiplies the
// reading; every pass over a character, every program passed on, every copy
// of a command text read again and every place looked at for a program
// spends one allowance, a fixed number of steps for each character of the
// text, so judging costs time in proportion to the text however it is
// built. Ordinary commands are read a few times over at most; a text built
// to multiply the work is refused once the allowance is spent. A text found
// nested past the bound, or the call's stop, ends every reading at once.
class Reading {
 public:
  // The allowance of the command text the guard was given.
  explicit Reading(const std::string& text, std::stop_token stop = {});

  // Spends `steps`; false once the allowance is spent or the reading has ended.
  bool take(std::size_t steps = 1);
  // Spends what copying `characters` of a command text to read them again costs.
  bool copy(std::size_t characters);
  void endTooDeep() { tooDeep_ = true; }
  bool tooDeep() const { return tooDeep_; }
  bool ended() const { return left_ == 0 || tooDeep_ || stopped_; }
  // Why the reading ended.
  const char* reason() const { return stopped_ ? kStopped : tooDeep_ ? kTooDeep : kTooIntricate; }

  // What a program word runs: the file (ShellNames::resolvedProgram) and
  // whether it is a shell. A command that names one program many times
  // looks along PATH once. Nothing is looked up once the allowance is spent
  // or the call stopped, and the reading has ended then.
  struct Program {
    std::optional<std::string> file;
    bool shell = false;
  };
  const Program& program(const std::string& word);

 private:
  std::size_t left_;
  std::stop_token stop_;
  bool tooDeep_ = false;
  bool stopped_ = false;
  std::map<std::string, Program, std::less<>> programs_;
};

// Reads the whole command text the guard was given, within `reading`, made
// for it.
ShellDecomposition read(const std::string& text, Reading& reading);
ShellDecomposition read(const std::string& text);

// Reads a command text found `depth` levels deep inside the one `reading`
// reads (a shell's command text, a backquoted substitution).
ShellDecomposition read(const std::string& text, int depth, Reading& reading);

}  // namespace nurlo::ShellReader
