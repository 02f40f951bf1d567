#include "accessibility/identifier_scan.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <vector>

#include "support/utf16_text.h"

namespace nurlo::IdentifierScan {

namespace {

// Steps a scan takes between two looks at its stop.
constexpr uint32_t kStopStride = 4096;
constexpr int32_t kLongestLabel = 63;
constexpr int32_t kNone = -1;
constexpr int32_t kUnknown = -2;

// Counts a scan's steps and looks at the stop every few thousand of them;
// once seen, the stop stays seen.
class StopWatch {
 public:
  explicit StopWatch(const std::stop_token& stop) : stop_(stop) {}

  bool tick() {
    if (!seen_ && ++steps_ % kStopStride == 0) seen_ = stop_.stop_requested();
    return seen_;
  }
  bool seen() const { return seen_; }

 private:
  const std::stop_token& stop_;
  uint32_t steps_ = 0;
  bool seen_ = false;
};

// The ASCII letter a character stands for in a set of letters matched
// ignoring case (besides the letters themselves, the long s and the Kelvin
// sign fold to one), or 0.
char16_t foldedLetter(char16_t c) {
  if (c < 0x80) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + (u'a' - u'A'));
    return c >= u'a' && c <= u'z' ? c : 0;
  }
  if (U16_IS_SURROGATE(c)) return 0;
  const char32_t folded = Utf16Text::simpleFolded(c);
  return folded >= U'a' && folded <= U'z' ? static_cast<char16_t>(folded) : 0;
}

bool isLetterOrDigit(char16_t c) { return (c >= u'0' && c <= u'9') || foldedLetter(c) != 0; }
bool inLocalPart(char16_t c) {
  return isLetterOrDigit(c) || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}
bool inMailDomain(char16_t c) { return isLetterOrDigit(c) || c == u'.' || c == u'-'; }
bool inLabel(char16_t c) { return isLetterOrDigit(c) || c == u'-'; }

// The engine's word characters: letters, marks, decimal digits, connector
// punctuation and the two joiners.
bool isWordCharacter(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || ((c | 0x20) >= U'a' && (c | 0x20) <= U'z') || c == U'_';
  if (c == 0x200C || c == 0x200D || Utf16Text::isAlphabetic(c)) return true;
  return (Utf16Text::categoryMask(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

// Characters the engine's word boundary looks through, as part of the one
// before them.
bool isExtendOrFormat(char32_t c) {
  return c >= 0x80 && (Utf16Text::isGraphemeExtend(c) || Utf16Text::category(c) == U_FORMAT_CHAR);
}

// The engine's \b at `at`: no boundary just before a mark or format
// character; otherwise one where the character there and the last one
// before it that is neither differ in being word characters (the text's
// ends count as not).
bool isWordBoundary(std::u16string_view text, int32_t at) {
  const auto* units = text.data();
  const auto length = static_cast<int32_t>(text.size());
  bool here = false;
  if (at < length) {
    UChar32 c;
    U16_GET(units, 0, at, length, c);
    if (isExtendOrFormat(static_cast<char32_t>(c))) return false;
    here = isWordCharacter(static_cast<char32_t>(c));
  }
  bool before = false;
  for (int32_t back = at; back > 0;) {
    UChar32 c;
    U16_PREV(units, 0, back, c);
    if (!isExtendOrFormat(static_cast<char32_t>(c))) {
      before = isWordCharacter(static_cast<char32_t>(c));
      break;
    }
  }
  return here != before;
}

// The engine takes the local part up to the first character outside it,
// which must be the "@"; after it the domain runs to the first character
// outside it, and the engine gives back to the last dot followed by two
// letters or more, taking all the letters that follow it.
class MailScan {
 public:
  MailScan(std::u16string_view text, const std::stop_token& stop)
      : text_(text), length_(static_cast<int32_t>(text.size())), watch_(stop) {}

  Outcome run(const Taker& take) {
    int32_t from = 0;
    for (int32_t at = 0; at < length_; ++at) {
      if (watch_.tick()) return Outcome::stopped;
      if (text_[at] != u'@' || at - 1 < from || !inLocalPart(text_[at - 1])) continue;
      const int32_t end = domainEnd(at + 1);
      if (watch_.seen()) return Outcome::stopped;
      if (end == kNone) continue;
      // Every start within the local part reaches this "@": the leftmost is
      // the match.
      int32_t start = at - 1;
      while (start > from && inLocalPart(text_[start - 1])) {
        if (watch_.tick()) return Outcome::stopped;
        --start;
      }
      if (!take({start, end})) return Outcome::ended;
      from = end;
      at = end - 1;
    }
    return Outcome::finished;
  }

 private:
  int32_t domainEnd(int32_t first) {
    int32_t end = kNone;
    for (int32_t at = first; at < length_ && inMailDomain(text_[at]); ++at) {
      if (watch_.tick()) return kNone;
      if (text_[at] != u'.' || at == first) continue;
      int32_t letters = at + 1;
      while (letters < length_ && foldedLetter(text_[letters]) != 0) {
        if (watch_.tick()) return kNone;
        ++letters;
      }
      if (letters - at - 1 >= 2) end = letters;
    }
    return end;
  }

  std::u16string_view text_;
  int32_t length_;
  StopWatch watch_;
};

// From a start the engine takes as many labels (each ended by a dot) as
// follow one another, then gives them back one by one until an ending
// follows the labels kept. The labels that follow one start are those that
// follow the start of its second label, so the furthest ending reached from
// each label's start is kept and found once.
class DomainScan {
 public:
  DomainScan(std::u16string_view text, const std::stop_token& stop)
      : text_(text), length_(static_cast<int32_t>(text.size())), watch_(stop) {}

  Outcome run(const Taker& take) {
    for (int32_t start = 0; start < length_; ++start) {
      if (watch_.tick()) return Outcome::stopped;
      if (!isLetterOrDigit(text_[start]) || !isWordBoundary(text_, start)) continue;
      const int32_t dot = labelDot(start);
      if (dot == kNone) continue;
      const int32_t end = furthestEnd(dot + 1);
      if (watch_.seen()) return Outcome::stopped;
      if (end == kNone) continue;
      if (!take({start, end})) return Outcome::ended;
      start = end - 1;
    }
    return Outcome::finished;
  }

 private:
  // The dot that ends a label starting at `at`: a letter or digit, up to 61
  // letters, digits or hyphens, and a letter or digit again.
  int32_t labelDot(int32_t at) const {
    if (at >= length_ || !isLetterOrDigit(text_[at])) return kNone;
    int32_t dot = at + 1;
    while (dot < length_ && dot - at <= kLongestLabel && inLabel(text_[dot])) ++dot;
    if (dot >= length_ || text_[dot] != u'.' || dot - at > kLongestLabel || !isLetterOrDigit(text_[dot - 1]))
      return kNone;
    return dot;
  }

  // The end of the ending at `at` and the word boundary after it.
  int32_t endingEnd(int32_t at) const {
    static constexpr std::array<std::u16string_view, 10> kEndings = {u"com", u"net", u"org", u"app",  u"dev",
                                                                     u"io",  u"edu", u"gov", u"info", u"biz"};
    for (std::u16string_view ending : kEndings) {
      const int32_t end = at + static_cast<int32_t>(ending.size());
      if (end > length_) continue;
      bool same = true;
      for (size_t i = 0; same && i < ending.size(); ++i)
        same = foldedLetter(text_[static_cast<size_t>(at) + i]) == ending[i];
      if (same && isWordBoundary(text_, end)) return end;
    }
    return kNone;
  }

  // The end of the furthest ending that follows the label starting at `at`
  // or any label after it, or of the ending at `at` itself.
  int32_t furthestEnd(int32_t at) {
    path_.clear();
    int32_t known = kNone;
    for (int32_t next = at;;) {
      if (watch_.tick()) return kNone;
      if (furthest(next) != kUnknown) {
        known = furthest(next);
        break;
      }
      path_.push_back(next);
      const int32_t dot = labelDot(next);
      if (dot == kNone) break;
      next = dot + 1;
    }
    for (auto label = path_.rbegin(); label != path_.rend(); ++label) {
      if (known == kNone) known = endingEnd(*label);
      furthest(*label) = known;
    }
    return known;
  }

  // The memory grows with the text reached, so that a scan stopped early
  // costs little.
  int32_t& furthest(int32_t at) {
    const auto index = static_cast<size_t>(at);
    if (index >= furthest_.size())
      furthest_.resize(std::min(static_cast<size_t>(length_) + 1, std::max(index + 1, furthest_.size() * 2)), kUnknown);
    return furthest_[index];
  }

  std::u16string_view text_;
  int32_t length_;
  StopWatch watch_;
  std::vector<int32_t> furthest_;
  std::vector<int32_t> path_;
};

}  // namespace

Outcome emailAddresses(std::u16string_view text, const std::stop_token& stop, const Taker& take) {
  return MailScan(text, stop).run(take);
}

Outcome domainNames(std::u16string_view text, const std::stop_token& stop, const Taker& take) {
  return DomainScan(text, stop).run(take);
}

}  // namespace nurlo::IdentifierScan
