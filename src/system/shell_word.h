// One word of a simple command, as the shell guard's reader hands it on.
#pragma once

#include <string>

namespace nurlo {

// A word as the shell will see it, whether an unquoted part of it is a
// pattern or brace expansion (which makes the program it names unknowable),
// and whether any of it was quoted or escaped.
struct ShellWord {
  std::string text;
  bool expands = false;
  bool quoted = false;
};

}  // namespace nurlo
