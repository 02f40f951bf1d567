/*
 * Sets the command and args of the nurlo entry by splicing characters into the TOML text, not by
 * printing the parsed document. The text is checked for depth and parsed, then Edit chooses
 * between leaving it alone, changing the entry where it stands and appending a fresh table.
 * Positions turns the parser's lines and columns into byte offsets, and the splices are all
 * measured against the unedited text. Changed text must pass verified before it is returned, so a
 * splice that lands in the wrong place leads to the next choice or a refusal.
 */
#include "app/client_configurator/codex_table.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <toml++/toml.h>

#include "app/client_configurator/toml_nesting.h"

namespace nurlo::CodexTable {
namespace {

// The depth is measured before toml::parse, which recurses, gets to see the text. Too deep and
// malformed both come back as nullopt, so a caller that must tell them apart checks the depth
// itself.
std::optional<toml::table> parsed(std::string_view text) {
  if (!TomlNesting::within(text)) return std::nullopt;
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

std::string arrayText(const std::vector<std::string>& arguments) {
  std::string text = "[";
  for (size_t i = 0; i < arguments.size(); ++i) text += (i ? ", " : "") + quoted(arguments[i]);
  return text + "]";
}

// Byte offsets of the parser's positions: lines count from 1 at each line
// feed, columns from 1 in code points, and a leading byte-order mark takes
// no column.
class Positions {
 public:
  explicit Positions(std::string_view text) : text_(text) {
    // The first line starts after the byte-order mark, so there is at least one start, and the
    // list is in ascending order.
    starts_.push_back(text.starts_with("\xEF\xBB\xBF") ? 3 : 0);
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') starts_.push_back(i + 1);
  }

  // Walks from the line's start one code point per column. In "é = 1" the value is at column 5 and
  // offset 5, because é takes two bytes. The position just past the last character is accepted,
  // since a value may end there; a line of 0 or a column beyond the line gives nullopt.
  std::optional<size_t> offset(const toml::source_position& position) const {
    if (position.line == 0 || position.line > starts_.size() || position.column == 0) return std::nullopt;
    size_t at = starts_[position.line - 1];
    for (toml::source_index column = 1; column < position.column; ++column) {
      if (at >= text_.size() || text_[at] == '\n') return std::nullopt;
      const auto lead = static_cast<unsigned char>(text_[at]);
      at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    return at <= text_.size() ? std::optional(at) : std::nullopt;
  }

  // Finds the last start not beyond the offset: with starts 0, 8 and 20, offset 19 gives 8. The
  // offset must not lie before the first start, or there is no entry to step back to; those from
  // offset() meet this.
  size_t lineStart(size_t offset) const {
    auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return *(next - 1);
  }

  // Just past the line feed that ends the offset's line; none on the last line.
  std::optional<size_t> nextLine(size_t offset) const {
    size_t feed = text_.find('\n', offset);
    if (feed == std::string_view::npos) return std::nullopt;
    return feed + 1;
  }

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
};

struct Splice {
  size_t at = 0;
  size_t length = 0;
  std::string text;
};

// Works from the back of the text to the front, so a replacement that changes the length does not
// shift the places still to be edited. The ranges must not overlap.
std::string applied(std::string_view text, std::vector<Splice> splices) {
  std::ranges::sort(splices, [](const Splice& a, const Splice& b) { return a.at > b.at; });
  std::string result(text);
  for (const Splice& splice : splices) result.replace(splice.at, splice.length, splice.text);
  return result;
}

// Borrows the text, the document, the binary and the arguments, so these must outlive it.
class Edit {
 public:
  // One CRLF anywhere in the text makes the inserted lines end in CRLF. The order of values_
  // matters: value() reads command at index 0 and args at index 1.
  Edit(std::string_view text, const toml::table& document, const std::string& binary,
       const std::vector<std::string>& arguments)
      : text_(text),
        document_(document),
        positions_(text),
        newline_(text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n"),
        values_{{"command", quoted(binary)}, {"args", arrayText(arguments)}},
        binary_(binary),
        arguments_(arguments) {}

  std::expected<std::string, Refusal> run() const {
    const toml::node* servers = document_.get("mcp_servers");
    if (!servers) return verified(appended());
    if (!servers->is_table()) return cannotKeep("its mcp_servers is not a table");
    const toml::node* ours = servers->as_table()->get("nurlo");
    if (!ours) {
      // TOML closes an inline table at its brace, so a [mcp_servers.nurlo] header further down
      // could not add to it.
      if (servers->as_table()->is_inline()) return cannotKeep("its mcp_servers is an inline table");
      return verified(appended());
    }
    if (!ours->is_table()) return cannotKeep("its mcp_servers.nurlo is not a table");
    const toml::table& entry = *ours->as_table();
    // Returned before any splice is made, so running the set-up again leaves the file's bytes as
    // they are.
    if (alreadyCurrent(entry)) return std::string(text_);

    auto inPlace = editedInPlace(entry);
    if (inPlace) {
      if (auto result = verified(*inPlace)) return result;
    }
    // A table made only by its sub-tables' headers can still take a header
    // of its own.
    if (!entry.is_inline() && !entry.contains("command") && !entry.contains("args")) {
      // TOML accepts [mcp_servers.nurlo] after [mcp_servers.nurlo.env]. The appended table writes
      // both keys, which is why neither may exist yet: a second definition would not parse.
      if (auto result = verified(appended())) return result;
    }
    return cannotKeep("its nurlo entry could not be rewritten without changing other settings");
  }

 private:
  static std::unexpected<Refusal> cannotKeep(std::string reason) {
    return std::unexpected(Refusal{Refusal::Kind::cannotKeep, std::move(reason)});
  }

  // Compares parsed values, so the spelling of a string does not matter but its type does: args of
  // ["serve", 1] differ from "serve" and "1", because the number yields no string.
  bool alreadyCurrent(const toml::table& entry) const {
    const auto command = entry["command"].value<std::string>();
    const toml::array* args = entry["args"].as_array();
    if (!command || *command != binary_ || !args || args->size() != arguments_.size()) return false;
    for (size_t i = 0; i < arguments_.size(); ++i) {
      if ((*args)[i].value<std::string>() != arguments_[i]) return false;
    }
    return true;
  }

  std::string line(const std::string& prefix, const std::string& key) const {
    return prefix + key + " = " + value(key) + newline_;
  }

  const std::string& value(const std::string& key) const {
    return key == "command" ? values_[0].second : values_[1].second;
  }

  std::string appended() const {
    std::string result(text_);
    if (!result.empty() && !result.ends_with('\n')) result += newline_;
    return result + newline_ + std::string(kHeader) + newline_ + line("", "command") + line("", "args");
  }

  // Where the key starts, with what stands before it on its line (the
  // indentation, and the dotted path for a dotted key).
  std::optional<std::pair<size_t, std::string>> keyLine(const toml::key& key) const {
    auto at = positions_.offset(key.source().begin);
    if (!at) return std::nullopt;
    size_t start = positions_.lineStart(*at);
    return std::pair{start, std::string(text_.substr(start, *at - start))};
  }

  // A value that exists is replaced whole, whatever its type, and a missing key adds one
  // insertion. A position that cannot be resolved gives nullopt, which sends run() on to its next
  // choice instead of guessing.
  std::optional<std::string> editedInPlace(const toml::table& entry) const {
    std::vector<Splice> splices;
    std::vector<std::string> missing;
    for (const auto& [key, _] : values_) {
      const toml::node* node = entry.get(key);
      if (!node) {
        missing.push_back(key);
        continue;
      }
      auto begin = positions_.offset(node->source().begin);
      auto end = positions_.offset(node->source().end);
      if (!begin || !end || *end < *begin) return std::nullopt;
      splices.push_back({*begin, *end - *begin, value(key)});
    }
    if (!missing.empty()) {
      auto insertion = entry.is_inline() ? inlineInsertion(entry, missing) : lineInsertion(entry, missing);
      if (!insertion) return std::nullopt;
      splices.push_back(std::move(*insertion));
    }
    return applied(text_, std::move(splices));
  }

  std::optional<Splice> inlineInsertion(const toml::table& entry, const std::vector<std::string>& missing) const {
    std::string pairs;
    for (const std::string& key : missing) pairs += (pairs.empty() ? "" : ", ") + key + " = " + value(key);
    std::optional<size_t> lastEnd;
    for (const auto& [key, node] : entry) {
      auto end = positions_.offset(node.source().end);
      if (!end) return std::nullopt;
      // The table is iterated in key order, not file order, so the last value in the text has to
      // be found by its offset.
      lastEnd = std::max(lastEnd.value_or(0), *end);
    }
    // Goes right behind the last value: { command = "x" } becomes { command = "x", args = [] }
    // when there are no arguments.
    if (lastEnd) return Splice{*lastEnd, 0, ", " + pairs};
    auto open = positions_.offset(entry.source().begin);
    // An empty inline table has no value to follow, so the pairs go inside its brace. The check
    // stops the edit if the position is not at one.
    if (!open || *open >= text_.size() || text_[*open] != '{') return std::nullopt;
    return Splice{*open + 1, 0, " " + pairs + " "};
  }

  // The lines must end with newline_, as line() makes them. In the middle of the text they go in
  // as they are; at its end that break moves to the front.
  std::optional<Splice> lineAfter(size_t offset, std::string lines) const {
    if (auto next = positions_.nextLine(offset)) return Splice{*next, 0, std::move(lines)};
    // The last line: the new lines follow it, and the file keeps ending
    // without a line break.
    lines.resize(lines.size() - newline_.size());
    return Splice{text_.size(), 0, newline_ + lines};
  }

  std::optional<Splice> lineInsertion(const toml::table& entry, const std::vector<std::string>& missing) const {
    // One missing key means the other was found, so the find() calls for it below cannot return
    // end().
    if (missing.size() == 1 && missing[0] == "args") {
      // Right after the command, written the way the command's key is.
      const auto command = entry.find("command");
      auto at = keyLine(command->first);
      auto end = positions_.offset(command->second.source().end);
      if (!at || !end) return std::nullopt;
      // Counting from the value's end steps over a value of several lines and leaves a comment
      // behind it on its own line. With mcp_servers.nurlo.command as the key, the new line starts
      // with mcp_servers.nurlo.args.
      return lineAfter(*end, line(at->second, "args"));
    }
    if (missing.size() == 1) {
      auto at = keyLine(entry.find("args")->first);
      if (!at) return std::nullopt;
      return Splice{at->first, 0, line(at->second, "command")};
    }
    // Neither: before the first plain key of the entry, written like it.
    std::optional<std::pair<size_t, std::string>> first;
    for (const auto& [key, node] : entry) {
      // A sub-table's key may stand in a header such as [mcp_servers.nurlo.env], and the text
      // before it there cannot begin a key line.
      if (node.is_table() && !node.as_table()->is_inline()) continue;
      auto at = keyLine(key);
      if (!at) return std::nullopt;
      if (!first || at->first < first->first) first = at;
    }
    if (first) return Splice{first->first, 0, line(first->second, "command") + line(first->second, "args")};
    // No plain key: right under the table's header.
    auto header = positions_.offset(entry.source().begin);
    // Keys without a prefix belong to the entry only beneath its own header, so a position that is
    // not at a bracket is refused.
    if (!header || *header >= text_.size() || text_[*header] != '[') return std::nullopt;
    return lineAfter(*header, line("", "command") + line("", "args"));
  }

  // The edited text, when it parses to the old settings with only our
  // command and args set.
  std::expected<std::string, Refusal> verified(std::string edited) const {
    auto reparsed = parsed(edited);
    if (!reparsed) return cannotKeep("the edited file would not be valid TOML");
    // The expected result is built on a copy of the parsed document, apart from the text edit, so
    // a mistake in the splices shows up as a difference.
    toml::table expected = document_;
    toml::node* servers = expected.get("mcp_servers");
    if (!servers) servers = &expected.insert_or_assign("mcp_servers", toml::table{}).first->second;
    if (!servers->is_table()) return cannotKeep("its mcp_servers is not a table");
    toml::node* ours = servers->as_table()->get("nurlo");
    if (!ours) ours = &servers->as_table()->insert_or_assign("nurlo", toml::table{}).first->second;
    if (!ours->is_table()) return cannotKeep("its mcp_servers.nurlo is not a table");
    ours->as_table()->insert_or_assign("command", binary_);
    toml::array args;
    for (const std::string& argument : arguments_) args.push_back(argument);
    ours->as_table()->insert_or_assign("args", std::move(args));
    // Compares keys and values, not comments or layout. Lines that slipped into a neighbouring
    // table are caught here even though the text parses.
    if (*reparsed != expected) return cannotKeep("the edit would have changed other settings");
    return edited;
  }

  std::string_view text_;
  const toml::table& document_;
  Positions positions_;
  std::string newline_;
  std::vector<std::pair<std::string, std::string>> values_;
  const std::string& binary_;
  const std::vector<std::string>& arguments_;
};

}  // namespace

std::string quoted(std::string_view text) {
  std::string result = "\"";
  // Read as unsigned, so the bytes of a UTF-8 character, 0x80 and up, are not taken for control
  // characters and pass through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': result += "\\\""; break;
      case '\\': result += "\\\\"; break;
      case '\b': result += "\\b"; break;
      case '\t': result += "\\t"; break;
      case '\n': result += "\\n"; break;
      case '\f': result += "\\f"; break;
      case '\r': result += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", c);
          result += escape;
        } else {
          result += static_cast<char>(c);
        }
    }
  }
  return result + "\"";
}

std::string table(const std::string& binary, const std::vector<std::string>& arguments) {
  return std::string(kHeader) + "\ncommand = " + quoted(binary) + "\nargs = " + arrayText(arguments) + "\n";
}

std::expected<std::string, Refusal> upserted(std::string_view text, const std::string& binary,
                                             const std::vector<std::string>& arguments) {
  // Checked here as well as in parsed(), so that depth gets its own kind of refusal instead of
  // passing for bad TOML.
  if (!TomlNesting::within(text)) return std::unexpected(Refusal{Refusal::Kind::tooDeep, ""});
  auto document = parsed(text);
  if (!document) return std::unexpected(Refusal{Refusal::Kind::notTOML, ""});
  return Edit(text, *document, binary, arguments).run();
}

bool hasEntry(std::string_view text) {
  auto document = parsed(text);
  // Looking up a missing key, or a key in something that is not a table, gives an empty view, so
  // absent and misshapen entries both answer false.
  return document && (*document)["mcp_servers"]["nurlo"].is_table();
}

}  // namespace nurlo::CodexTable
