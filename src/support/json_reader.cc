#include "support/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "support/json_nesting.h"
#include "support/utf8_text.h"

namespace nurlo::JsonReader {
namespace {

using Json = nlohmann::json;

class Reader {
 public:
  Reader(std::string_view text, size_t maxDepth, std::vector<size_t>* standIns = nullptr)
      : at_(text.data()), end_(text.data() + text.size()), depthLeft_(maxDepth), standInMembers_(standIns) {}

  bool document(Json& out) {
    // A byte-order mark may open the text; a partial one is no JSON.
    if (end_ - at_ >= 1 && static_cast<unsigned char>(*at_) == 0xEF) {
      if (end_ - at_ < 3 || static_cast<unsigned char>(at_[1]) != 0xBB || static_cast<unsigned char>(at_[2]) != 0xBF) {
        return false;
      }
      at_ += 3;
    }
    skipSpace();
    if (standInMembers_ && at_ != end_ && *at_ == '[') {
      if (!array(out, standInMembers_)) return false;
    } else {
      if (!value(out)) return false;
      if (standIns_ > 0 && standInMembers_) standInMembers_->push_back(0);
    }
    skipSpace();
    // A NUL byte ends the text as its end would.
    return at_ == end_ || *at_ == '\0';
  }

 private:
  void skipSpace() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool value(Json& out) {
    skipSpace();
    if (at_ == end_) return false;
    switch (*at_) {
      case '{': return object(out);
      case '[': return array(out);
      case '"': {
        // Read straight into the value's own string.
        const size_t standIns = standIns_;
        out = Json(Json::value_t::string);
        if (!string(out.get_ref<std::string&>())) return false;
        if (standIns_ != standIns) out = standIn();
        return true;
      }
      case 't':
        if (!literal("true")) return false;
        out = true;
        return true;
      case 'f':
        if (!literal("false")) return false;
        out = false;
        return true;
      case 'n':
        if (!literal("null")) return false;
        out = nullptr;
        return true;
      default: return number(out);
    }
  }

  // Counts one more level open for as long as it lives; false once too deep.
  class Level {
   public:
    explicit Level(size_t& left) : left_(left), entered_(left > 0) {
      if (entered_) --left_;
    }
    ~Level() {
      if (entered_) ++left_;
    }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    bool entered() const { return entered_; }

   private:
    size_t& left_;
    bool entered_;
  };

  bool object(Json& out) {
    const Level level(depthLeft_);
    if (!level.entered()) return false;
    ++at_;
    out = Json(Json::value_t::object);
    auto& members = out.get_ref<Json::object_t&>();
    skipSpace();
    if (at_ != end_ && *at_ == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      skipSpace();
      if (at_ == end_ || *at_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skipSpace();
      if (at_ == end_ || *at_ != ':') return false;
      ++at_;
      // A repeated name keeps its last value.
      if (!value(members[std::move(key)])) return false;
      skipSpace();
      if (at_ == end_) return false;
      if (*at_ == '}') {
        ++at_;
        return true;
      }
      if (*at_ != ',') return false;
      ++at_;
    }
  }

  // `members`, for the top-level array, collects the elements that hold a
  // stand-in.
  bool array(Json& out, std::vector<size_t>* members = nullptr) {
    const Level level(depthLeft_);
    if (!level.entered()) return false;
    ++at_;
    out = Json(Json::value_t::array);
    auto& elements = out.get_ref<Json::array_t&>();
    skipSpace();
    if (at_ != end_ && *at_ == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      const size_t standIns = standIns_;
      if (!value(elements.emplace_back())) return false;
      if (members && standIns_ != standIns) members->push_back(elements.size() - 1);
      skipSpace();
      if (at_ == end_) return false;
      if (*at_ == ']') {
        ++at_;
        return true;
      }
      if (*at_ != ',') return false;
      ++at_;
    }
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hex digits after "\u"; -1 when they are not.
  int codeUnit() {
    if (end_ - at_ < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexDigit(at_[i]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    at_ += 4;
    return unit;
  }

  // The escape after a backslash.
  bool escape(std::string& out) {
    if (at_ == end_) return false;
    const char c = *at_++;
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    int unit = codeUnit();
    if (unit < 0) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return loneSurrogate(out);
    uint32_t codePoint = static_cast<uint32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate must be followed by its low one.
      if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return loneSurrogate(out);
      const char* const next = at_;
      at_ += 2;
      const int low = codeUnit();
      if (low < 0) return false;
      if (low < 0xDC00 || low > 0xDFFF) {
        // What follows is an escape of its own, read as such.
        at_ = next;
        return loneSurrogate(out);
      }
      codePoint = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
    }
    Utf8Text::append(out, codePoint);
    return true;
  }

  // Half a surrogate pair, which no UTF-8 text holds: no JSON to nlohmann's
  // parser, a stand-in (its string's) to a peer's message reader. A key
  // keeps the replacement character in its place.
  bool loneSurrogate(std::string& out) {
    if (!standInMembers_) return false;
    ++standIns_;
    Utf8Text::append(out, 0xFFFD);
    return true;
  }

  static Json standIn() { return Json::binary({}); }

  // The bytes of one well-formed UTF-8 character past ASCII, or 0.
  size_t wideCharacter() const {
    const auto byte = [&](ptrdiff_t i) { return static_cast<unsigned char>(at_[i]); };
    const auto in = [&](ptrdiff_t i, unsigned low, unsigned high) {
      return end_ - at_ > i && byte(i) >= low && byte(i) <= high;
    };
    const unsigned lead = byte(0);
    if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
    if (lead == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
      return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    if (lead == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (lead >= 0xF1 && lead <= 0xF3) return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    if (lead == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
  }

  bool string(std::string& out) {
    ++at_;
    for (;;) {
      // Plain runs are copied whole.
      const char* plain = at_;
      while (at_ != end_) {
        const auto c = static_cast<unsigned char>(*at_);
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
        ++at_;
      }
      out.append(plain, at_);
      if (at_ == end_) return false;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        ++at_;
        if (!escape(out)) return false;
      } else if (c >= 0x80) {
        const size_t length = wideCharacter();
        if (length == 0) return false;
        out.append(at_, length);
        at_ += length;
      } else {
        return false;  // a control character must be escaped
      }
    }
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  bool number(Json& out) {
    const char* start = at_;
    bool integral = true;
    if (*at_ == '-') ++at_;
    if (at_ == end_ || !isDigit(*at_)) return false;
    if (*at_ == '0') {
      ++at_;
    } else {
      while (at_ != end_ && isDigit(*at_)) ++at_;
    }
    if (at_ != end_ && *at_ == '.') {
      integral = false;
      ++at_;
      if (at_ == end_ || !isDigit(*at_)) return false;
      while (at_ != end_ && isDigit(*at_)) ++at_;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      integral = false;
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (at_ == end_ || !isDigit(*at_)) return false;
      while (at_ != end_ && isDigit(*at_)) ++at_;
    }
    // Integers that fit are kept as integers, unsigned unless negative;
    // everything else is a double, and one past the double range is refused.
    if (integral) {
      if (*start == '-') {
        int64_t number = 0;
        if (auto [end, error] = std::from_chars(start, at_, number); error == std::errc() && end == at_) {
          out = number;
          return true;
        }
      } else {
        uint64_t number = 0;
        if (auto [end, error] = std::from_chars(start, at_, number); error == std::errc() && end == at_) {
          out = number;
          return true;
        }
      }
    }
    double number = 0;
    if (auto [end, error] = std::from_chars(start, at_, number); error == std::errc() && end == at_) {
      out = number;
      return true;
    }
    // Out of range: nlohmann's own reading says what such a number becomes
    // (an underflow is a tiny or zero double, an overflow no value at all).
    Json parsed = Json::parse(start, at_, nullptr, false);
    if (parsed.is_discarded() || (parsed.is_number_float() && !std::isfinite(parsed.get<double>()))) {
      if (!standInMembers_) return false;
      ++standIns_;
      out = standIn();
      return true;
    }
    out = std::move(parsed);
    return true;
  }

  const char* at_;
  const char* end_;
  size_t depthLeft_;  // how many more levels may open
  // Where the members holding stand-ins are listed, when they are read.
  std::vector<size_t>* standInMembers_;
  size_t standIns_ = 0;  // read so far
};

}  // namespace

std::optional<nlohmann::json> parse(std::string_view text, size_t maxDepth) {
  Json value;
  if (!Reader(text, maxDepth).document(value)) return std::nullopt;
  return value;
}

std::optional<WithStandIns> parseWithStandIns(std::string_view text, size_t maxDepth) {
  WithStandIns read;
  if (!Reader(text, maxDepth, &read.standIns).document(read.value)) return std::nullopt;
  return read;
}

std::expected<nlohmann::json, Refusal> read(std::string_view text, size_t deepest) {
  if (!JsonNesting::within(text, deepest)) return std::unexpected(Refusal::tooDeep);
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(Refusal::notJSON);
  return value;
}

std::string fault(std::string_view text) {
  try {
    // Any depth: the parser and the value's destruction are flat, and
    // nothing else walks the value.
    [[maybe_unused]] Json value = Json::parse(text);
  } catch (const Json::exception& error) {
    std::string_view what = error.what();
    if (auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string_view::npos) {
      what.remove_prefix(close + 2);
    }
    return std::string(what);
  }
  return {};
}

}  // namespace nurlo::JsonReader
