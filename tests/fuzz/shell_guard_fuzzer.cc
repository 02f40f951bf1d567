// Command text as a client's Shell call carries it, through the guard's
// public entry points in both modes: no input may crash or hang them, nor
// cost more than its length. A reading that walks or copies what came before
// at every piece only shows once the text is long, and a fuzzer seldom
// writes 200 kB of one piece itself, so some inputs are pieces repeated to
// that length; scripts/fuzz.sh gives each input a time-out such a reading
// runs past.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/server_config.h"
#include "fuzz_environment.h"
#include "system/shell_guard.h"

using namespace nurlo;

namespace {

constexpr std::size_t kRepeatedLength = 200'000;
constexpr std::size_t kMostPieces = 4;

// The text split at NUL bytes into at most four pieces, each led by a byte
// that weighs it: a piece led by 0x80 or more is written once, the others
// repeated, in order, to their weight's share of the length. "\x01if
// \0\x01((1)) " is "if " repeated to 100 kB, then "((1)) " to 100 kB;
// "\x80$((\0\x01${(" is "$((" once, then "${(" repeated.
std::string repeatedPieces(std::string_view text) {
  struct Piece {
    std::string_view text;
    unsigned weight = 0;
  };
  const std::size_t given = text.size();
  std::vector<Piece> pieces;
  unsigned weights = 0;
  while (!text.empty()) {
    auto nul = pieces.size() + 1 < kMostPieces ? text.find('\0') : std::string_view::npos;
    std::string_view piece = text.substr(0, nul);
    text.remove_prefix(nul == std::string_view::npos ? text.size() : nul + 1);
    if (piece.size() < 2) continue;
    const auto lead = static_cast<unsigned char>(piece[0]);
    pieces.push_back({piece.substr(1), lead < 0x80 ? lead : 0u});
    weights += pieces.back().weight;
  }
  std::string command;
  command.reserve(kRepeatedLength + given);
  for (const Piece& piece : pieces) {
    const std::size_t share = piece.weight == 0 ? piece.text.size() : kRepeatedLength * piece.weight / weights;
    for (std::size_t written = 0; written < share; written += piece.text.size()) command += piece.text;
  }
  return command;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte's lowest two bits pick the mode and whether an allow list
  // is configured; a first byte from 0x10 to 0x17 (which no earlier seed
  // has) repeats the rest.
  const uint8_t choice = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string command = (choice & 0xF8) == 0x10 ? repeatedPieces(rest) : std::string(rest);
  const CommandMode mode = (choice & 1) ? CommandMode::osascript : CommandMode::shell;
  ShellLists lists{{}, PolicySettings().shellDenylist};
  if (choice & 2) lists.allowlist = {"ls", "echo", "git status", "cat", "sg"};

  auto judged = ShellGuard::judge(command, mode, lists);
  if (judged) {
    fuzzing::require(*judged == ShellGuard::plan(command, mode, lists), "the plan differs from the judgement's");
  } else {
    fuzzing::require(judged.error().result().isError.value_or(false), "a refusal is not an error result");
  }
  return 0;
}
