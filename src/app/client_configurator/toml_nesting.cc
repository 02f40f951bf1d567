#include "app/client_configurator/toml_nesting.h"

#include <vector>

namespace nurlo::TomlNesting {
namespace {

// The index just past the string that opens at `at`: basic or literal,
// single- or multi-line. A single-line string left open ends with its line,
// any other with the text.
std::size_t afterString(std::string_view text, std::size_t at) {
  const char quote = text[at];
  const std::string_view triple = quote == '"' ? "\"\"\"" : "'''";
  const bool multiLine = text.substr(at, 3) == triple;
  std::size_t i = at + (multiLine ? 3 : 1);
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\' && quote == '"') {
      i += 2;
    } else if (c == '\n' && !multiLine) {
      return i;
    } else if (c != quote) {
      ++i;
    } else if (!multiLine) {
      return i + 1;
    } else if (text.substr(i, 3) == triple) {
      // Up to two quotes right before the closing three belong to the text.
      std::size_t end = i + 3;
      for (int extra = 0; extra < 2 && end < text.size() && text[end] == quote; ++extra) ++end;
      return end;
    } else {
      ++i;
    }
  }
  return text.size();
}

}  // namespace

bool within(std::string_view text, std::size_t deepest) {
  // What is being read: a key (up to its "="), a table header, a value, or
  // the rest of a header's line.
  enum class State { key, header, value, rest };
  // An open array or inline table and the depth it lies at.
  struct Open {
    bool table;
    std::size_t depth;
  };
  std::vector<Open> open;  // grows only with the depth, so never past the bound
  State state = State::key;
  std::size_t tableDepth = 0;  // of the last header: where its keys start
  std::size_t base = 0;        // depth of the table the key being read belongs to
  std::size_t parts = 1;       // of the key or header being read
  std::size_t valueDepth = 0;  // of the value being read
  // Once the text has an array of tables, a header's part may name one, and
  // the parts after it then lie inside its last table: [[a.a]] after [[a]] is
  // four levels down. Which parts name one is not told apart (a part may be
  // spelled quoted or bare), so each part before the last counts two.
  bool arraysOfTables = false;
  bool blank = true;           // nothing read yet on the key's line
  auto startKey = [&](std::size_t under) {
    state = State::key;
    base = under;
    parts = 1;
    blank = true;
  };
  auto close = [&] {
    open.pop_back();
    state = State::value;
  };

  // The parser skips a byte-order mark at the head of the text, which leaves
  // a header on the first line a header.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = afterString(text, i);
      blank = false;
      continue;
    }
    if (c == '#') {
      i = text.find('\n', i);
      if (i == std::string_view::npos) break;
      continue;
    }
    ++i;
    if (c == '\n') {
      // A line break inside an array (or an inline table, where the parser
      // allows one) is only white space.
      if (open.empty()) startKey(tableDepth);
      continue;
    }
    switch (state) {
      case State::key:
        if (c == '.') {
          ++parts;
        } else if (c == '=') {
          valueDepth = base + parts;
          if (valueDepth > deepest) return false;
          state = State::value;
        } else if (c == '[' && open.empty() && blank) {
          state = State::header;
          parts = 1;
          // An array of tables: the array, then one of its tables.
          if (i < text.size() && text[i] == '[') {
            ++parts;
            ++i;
            arraysOfTables = true;
          }
        } else if (c == '}' && !open.empty()) {
          close();
        } else if (c != ' ' && c != '\t' && c != '\r') {
          blank = false;
        }
        break;
      case State::header:
        if (c == '.') {
          parts += arraysOfTables ? 2 : 1;
        } else if (c == ']') {
          tableDepth = parts;
          if (tableDepth > deepest) return false;
          state = State::rest;
        }
        break;
      case State::rest: break;
      case State::value:
        if (c == '[') {
          open.push_back({false, valueDepth});
          if (++valueDepth > deepest) return false;
        } else if (c == '{') {
          open.push_back({true, valueDepth});
          startKey(valueDepth);
        } else if (c == ',' && !open.empty()) {
          if (open.back().table) {
            startKey(open.back().depth);
          } else {
            valueDepth = open.back().depth + 1;
          }
        } else if ((c == ']' || c == '}') && !open.empty()) {
          close();
        }
        break;
    }
  }
  return true;
}

}  // namespace nurlo::TomlNesting
