#include "support/json_text.h"
#include "support/json_text_pieces.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "support/utf8_text.h"

namespace nurlo::JsonText {
namespace {

// The bytes a string shows as they are: printable ASCII, less the quote, the
// backslash and, when slashes are escaped, the slash.
constexpr std::array<bool, 256> plainBytes(bool escapeSlash) {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && (c != '/' || !escapeSlash);
  return plain;
}
constexpr std::array<bool, 256> kPlainWithSlash = plainBytes(false);
constexpr std::array<bool, 256> kPlainEscapingSlash = plainBytes(true);

// Writes well-formed UTF-8 text quoted as nlohmann's dump writes it (and the
// slash escaped when asked): controls escaped, every other byte as it is.
// False, having written nothing, for text that is not well-formed, which the
// dump repairs instead.
bool writeWellFormedString(std::string& out, std::string_view text, bool escapeSlash) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::array<bool, 256>& isPlain = escapeSlash ? kPlainEscapingSlash : kPlainWithSlash;
  const size_t start = out.size();
  size_t at = 0;
  while (at < text.size() && isPlain[static_cast<unsigned char>(text[at])]) ++at;
  if (at == text.size()) {
    // Most texts are plain throughout: they go out with their quotes in one piece.
    out.resize(start + text.size() + 2);
    char* written = out.data() + start;
    written[0] = '"';
    std::memcpy(written + 1, text.data(), text.size());
    written[text.size() + 1] = '"';
    return true;
  }
  out.reserve(start + text.size() + 2);
  out += '"';
  // Plain runs go out in one append: most texts have no byte to escape.
  size_t plain = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (isPlain[c]) {
      ++at;
      continue;
    }
    if (c >= 0x80) {
      const size_t length = Utf8Text::characterLength(text, at);
      if (length == 0) {
        out.resize(start);
        return false;
      }
      at += length;
      continue;
    }
    out.append(text.data() + plain, at - plain);
    plain = ++at;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '/': out += "\\/"; break;
      default: {
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escaped, sizeof escaped);
      }
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
  return true;
}

void writeString(std::string& out, std::string_view text, bool escapeSlash) {
  // Nearly every key and value is well-formed, quoted here without building a value.
  if (writeWellFormedString(out, text, escapeSlash)) return;
  // nlohmann's dump replaces the ill-formed bytes; we only add the slash
  // escape on top of it.
  std::string quoted = nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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

// Whole numbers as the dump writes them, without a serializer set up for each.
template <typename Number>
void writeWhole(std::string& out, Number number) {
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, written.ptr);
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
    case nlohmann::detail::value_t::number_integer:
      writeWhole(out, value.template get<std::int64_t>());
      return;
    case nlohmann::detail::value_t::number_unsigned:
      writeWhole(out, value.template get<std::uint64_t>());
      return;
    case nlohmann::detail::value_t::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case nlohmann::detail::value_t::null:
      out += "null";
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

void appendCompactString(std::string& out, std::string_view text) { writeString(out, text, true); }

void appendWireString(std::string& out, std::string_view text) { writeString(out, text, false); }

size_t compactStringSize(std::string_view text) {
  size_t size = 2;
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (kPlainEscapingSlash[c]) {
      ++size;
      ++at;
      continue;
    }
    if (c >= 0x80) {
      const size_t length = Utf8Text::characterLength(text, at);
      if (length == 0) {
        // Ill-formed text is repaired as a whole: counted as it is written.
        std::string written;
        writeString(written, text, true);
        return written.size();
      }
      size += length;
      at += length;
      continue;
    }
    ++at;
    const bool shortEscape = c == '"' || c == '\\' || c == '/' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    size += shortEscape ? 2 : 6;
  }
  return size;
}

void writeCompactString(std::string_view text, const std::function<void(std::string_view)>& put) {
  constexpr size_t kPiece = 64 * 1024;
  std::string piece;
  // Escaping is one character at a time, so well-formed text written piece
  // by piece at character bounds is the text written whole; ill-formed text,
  // repaired as a whole, is written whole.
  if (text.size() <= kPiece || !Utf8Text::isValid(text)) {
    writeString(piece, text, true);
    put(piece);
    return;
  }
  put("\"");
  for (size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at, kPiece);
    const std::string_view chunk =
        rest.size() < kPiece ? rest : rest.substr(0, Utf8Text::lengthWithoutPartialTail(rest));
    piece.clear();
    writeWellFormedString(piece, chunk, true);
    put(std::string_view(piece).substr(1, piece.size() - 2));
    at += chunk.size();
  }
  put("\"");
}

std::string wire(const nlohmann::json& value) {
  std::string out;
  write(out, value, false, -1, 0);
  return out;
}

}  // namespace nurlo::JsonText
