#include "support/json_text.h"

#include <nlohmann/json.hpp>

namespace nurlo::JsonText {
namespace {

void writeString(std::string& out, const std::string& text, bool escapeSlash) {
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

std::string wire(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace nurlo::JsonText
