#include "support/json_text.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace nurlo::JsonText {
namespace {

// Writes ASCII text quoted as nlohmann's dump would (and the slash escaped
// when asked); false, writing nothing, for any other byte.
bool writeAsciiString(std::string& out, const std::string& text, bool escapeSlash) {
  if (!std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return false;
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '/':
        out += escapeSlash ? "\\/" : "/";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return true;
}

void writeString(std::string& out, const std::string& text, bool escapeSlash) {
  // Most keys and values are ASCII, quoted here without building a value.
  if (writeAsciiString(out, text, escapeSlash)) return;
  // nlohmann's dump already produces valid UTF-8-preserving escapes; we only
  // add the slash escape on top of it.
  std::string quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (!escapeSlash) {
    out += quoted;
    return;
  }
  out.reserve(out.size() + quoted.size());
  for (char c : quoted) {
    if (c == '/') out += "\\/";
    else out += c;
  }
}

template <typename Json>
void write(std::string& out, const Json& value, bool escapeSlash, int indent, int depth) {
  const auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<size_t>(indent * level), ' ');
  };
  switch (value.type()) {
    case nlohmann::detail::value_t::object: {
      if (value.empty()) { out += "{}"; return; }
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) newline(depth + 1);
        writeString(out, it.key(), escapeSlash);
        out += indent >= 0 ? " : " : ":";
        write(out, it.value(), escapeSlash, indent, depth + 1);
      }
      if (indent >= 0) newline(depth);
      out += '}';
      return;
    }
    case nlohmann::detail::value_t::array: {
      if (value.empty()) { out += "[]"; return; }
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) newline(depth + 1);
        write(out, element, escapeSlash, indent, depth + 1);
      }
      if (indent >= 0) newline(depth);
      out += ']';
      return;
    }
    case nlohmann::detail::value_t::string:
      writeString(out, value.template get_ref<const std::string&>(), escapeSlash);
      return;
    default:
      out += value.dump();
      return;
  }
}

}  // namespace

std::string compact(const nlohmann::json& value) {
  std::string out;
  write(out, value, true, -1, 0);
  return out;
}

std::string compact(const nlohmann::ordered_json& value) {
  std::string out;
  write(out, value, true, -1, 0);
  return out;
}

std::string pretty(const nlohmann::json& value) {
  std::string out;
  write(out, value, true, 2, 0);
  return out;
}

std::string prettyPlainSlashes(const nlohmann::json& value) {
  std::string out;
  write(out, value, false, 2, 0);
  return out;
}

void appendCompactString(std::string& out, const std::string& text) { writeString(out, text, true); }

std::string wire(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace nurlo::JsonText
