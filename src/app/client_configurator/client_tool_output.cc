/*
 * Turns the raw bytes other programs print into process ids, model names, a path, or text fit to
 * show a person. The two listing readers share one line splitter, which repairs the UTF-8 before
 * it cuts, so the later steps work on well-formed lines. What does not fit is skipped, and no
 * reader reports an error. Failure text is joined at full length; cutting words down for display
 * is a separate step.
 */
#include "app/client_configurator/client_tool_output.h"

#include <charconv>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "support/ascii_text.h"
#include "support/hidden_characters.h"
#include "support/middle_elision.h"
#include "support/unicode_text.h"
#include "support/utf16_text.h"
#include "support/utf8_text.h"

namespace nurlo::ClientToolOutput {
namespace {

constexpr size_t kQuotedLines = 6;
constexpr size_t kQuotedHead = 400;  // characters
constexpr size_t kQuotedTail = 100;
// Before characters are counted: the whole of what a tool printed may run
// to megabytes, and counting them all would cost more than showing them.
constexpr size_t kQuotedBytes = 16 * 1024;

// At the start of a character at or before `at`.
size_t characterStart(const std::string& text, size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  // With a two-byte é at 0, a cut at 1 moves back to 0. A cut at text.size() stays, as it splits
  // nothing.
  return at;
}

std::vector<std::string> nonEmptyLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string text = Utf8Text::repaired(bytes);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Taken off before the test for emptiness, so a lone \r counts as a blank line: "a\r\n\r\nb"
    // gives a and b.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::vector<pid_t> processIDs(const std::string& listing, const std::string& needle) {
  std::vector<pid_t> pids;
  for (const std::string& raw : nonEmptyLines(listing)) {
    const std::string line(AsciiText::trimmed(raw, AsciiText::kSpacesAndTabs));
    if (line.find(needle) == std::string::npos) continue;
    const std::string first = line.substr(0, line.find_first_of(" \t"));
    int32_t pid = 0;
    auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), pid);
    // The whole first word must be a number that fits 32 bits: 412 is taken, 412x and 99999999999
    // are skipped.
    if (error == std::errc() && end == first.data() + first.size()) pids.push_back(pid);
  }
  return pids;
}

std::vector<std::string> ollamaModels(const std::string& listing) {
  const std::vector<std::string> lines = nonEmptyLines(listing);
  std::vector<std::string> models;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string line = UnicodeText::trimmed(lines[i]);
    const std::string first = line.substr(0, line.find_first_of(" \t"));
    // The loop starts past the first non-empty line; this test also drops a header that comes
    // later, after a notice for example.
    if (!first.empty() && first != "NAME") models.push_back(first);
  }
  return models;
}

std::string modelCharacters(const std::string& text) {
  std::string kept;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t offset = 0; offset < length;) {
    int32_t start = offset;
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    if (c < 0) continue;
    bool allowed = c == '.' || c == '_' || c == ':' || c == '-' ||
                   (Utf16Text::categoryMask(static_cast<char32_t>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    // Copies the character's own bytes, so nothing is encoded anew: "my model$1" becomes mymodel1.
    if (allowed) kept.append(text, static_cast<size_t>(start), static_cast<size_t>(offset - start));
  }
  return kept;
}

std::optional<std::string> commandPath(const std::string& output) {
  std::string path = UnicodeText::trimmed(Utf8Text::repaired(output));
  if (path.empty()) return std::nullopt;
  return path;
}

std::string failureText(const std::string& errors, const std::string& output) {
  std::string message;
  for (const std::string* stream : {&errors, &output}) {
    std::string text = UnicodeText::trimmed(Utf8Text::repaired(*stream));
    if (text.empty()) continue;
    if (!message.empty()) message += "\n";
    message += text;
  }
  return message;
}

std::string quoted(const std::string& words) {
  std::string text = words;
  size_t end = std::string::npos;
  for (size_t line = 0, from = 0; line < kQuotedLines; ++line, from = end + 1) {
    end = text.find('\n', from);
    if (end == std::string::npos) break;
  }
  // Here end is the sixth line feed. With five feeds or fewer the loop left it at npos, and the
  // text stays whole.
  if (end != std::string::npos) text = text.substr(0, end) + "\n\u2026";
  // Above 32768 bytes, about 16384 from either end remain, so marking and counting run over a
  // bounded text.
  if (text.size() > 2 * kQuotedBytes) {
    text = text.substr(0, characterStart(text, kQuotedBytes)) + "\u2026" +
           text.substr(characterStart(text, text.size() - kQuotedBytes));
  }
  // Marked before it is shortened, so the character limits apply to the text with its marks in
  // place.
  return MiddleElision::elided(HiddenCharacters::marked(text), kQuotedHead, kQuotedTail);
}

}  // namespace nurlo::ClientToolOutput
