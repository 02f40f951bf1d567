// How the programs that start another program read their arguments, so the
// shell guard can find the program they start.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace nurlo {

// How a program that starts another one reads its arguments: its options
// (those named here take the next word as their value), the plain
// arguments before the program, and what it does instead of starting one.
struct RunnerGrammar {
  std::size_t leadingOperands = 0;  // setarch ARCH: plain words before its options, under its own name only
  std::size_t operands = 0;
  std::string shortWithValue;
  std::set<std::string, std::less<>> longWithValue;
  std::string shortFlags;                        // with `strict`, when given, its only other short options
  std::set<std::string, std::less<>> longFlags;  // with `strict`, the only other long options it has
  std::string noProgramShort;                    // options that start no program (a pid to act on)
  std::set<std::string, std::less<>> noProgramLong;
  std::string programShort;  // options whose value is a program it starts
  std::set<std::string, std::less<>> programLong;
  std::string outputShort;  // an output file written "|command" or "!command" is a command text
  std::set<std::string, std::less<>> outputLong;
  std::string environmentShort;  // NAME=VALUE for the program it starts
  std::set<std::string, std::less<>> environmentLong;
  std::string libraryShort;  // a library loaded into the program it starts
  std::set<std::string, std::less<>> libraryLong;
  bool commandTextAfterOperands = false;  // flock FILE -c TEXT
  bool onlyCommandText = false;           // sg GROUP [-c] TEXT
  bool shellWithoutProgram = false;       // with no program it starts the user's shell
  // start-stop-daemon: options may follow plain words up to "--", and the
  // program is a program option's value, given every plain word.
  bool programFromOption = false;
  bool strict = false;  // an option it does not list cannot be read

  // The grammar of a program the guard reads through; none for any other.
  static const RunnerGrammar* find(std::string_view name);

  // The long option a word names, as getopt_long finds it: the option
  // itself or an abbreviation of exactly one. None for an option the
  // grammar does not list, or an abbreviation of several.
  std::optional<std::string> longOption(std::string_view written) const;
};

}  // namespace nurlo
