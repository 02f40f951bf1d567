#include "system/html_text.h"

#include <gumbo.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/gumbo_library.h"
#include "support/utf8_text.h"

namespace nurlo::HtmlText {

namespace {

bool isSkipped(GumboTag tag) {
  return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_TEMPLATE;
}

bool isBlock(GumboTag tag) {
  static const std::unordered_set<int> blocks = {
      GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE,    GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY,
      GUMBO_TAG_CAPTION, GUMBO_TAG_DD,      GUMBO_TAG_DETAILS,  GUMBO_TAG_DIV,
      GUMBO_TAG_DL,      GUMBO_TAG_DT,      GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
      GUMBO_TAG_FOOTER,  GUMBO_TAG_FORM,    GUMBO_TAG_H1,       GUMBO_TAG_H2,         GUMBO_TAG_H3,
      GUMBO_TAG_H4,      GUMBO_TAG_H5,      GUMBO_TAG_H6,       GUMBO_TAG_HEADER,     GUMBO_TAG_HGROUP,
      GUMBO_TAG_HR,      GUMBO_TAG_HTML,    GUMBO_TAG_LI,       GUMBO_TAG_MAIN,       GUMBO_TAG_NAV,
      GUMBO_TAG_OL,      GUMBO_TAG_OPTION,  GUMBO_TAG_P,        GUMBO_TAG_PRE,        GUMBO_TAG_SECTION,
      GUMBO_TAG_SUMMARY, GUMBO_TAG_TABLE,   GUMBO_TAG_TBODY,    GUMBO_TAG_TFOOT,      GUMBO_TAG_THEAD,
      GUMBO_TAG_TR,      GUMBO_TAG_UL,      GUMBO_TAG_LEGEND,   GUMBO_TAG_MENU,
  };
  return blocks.contains(tag);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Collects text, keeping at most one space between words and none at the
// start or end of a line.
class TextCollector {
 public:
  void text(std::string_view piece) {
    // The parser writes a character reference past Unicode's range as bytes
    // that are no UTF-8; what reaches a client is always text.
    std::string repaired;
    if (!Utf8Text::isValid(piece)) piece = repaired = Utf8Text::repaired(piece);
    for (char c : piece) {
      if (isSpace(c)) {
        pendingSpace_ = true;
        continue;
      }
      if (pendingSpace_ && !out_.empty() && out_.back() != '\n') out_ += ' ';
      pendingSpace_ = false;
      out_ += c;
    }
  }
  void space() { pendingSpace_ = true; }
  void lineBreak() {
    pendingSpace_ = false;
    out_ += '\n';
  }
  void endBlock() {
    pendingSpace_ = false;
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool pendingSpace_ = false;
};

void walk(const GumboNode* root, TextCollector& collector) {
  // An explicit stack: a page nested thousands deep must not exhaust ours.
  struct Frame {
    const GumboNode* node;
    bool leaving;
  };
  std::vector<Frame> stack{{root, false}};
  while (!stack.empty()) {
    Frame frame = stack.back();
    stack.pop_back();
    const GumboNode* node = frame.node;
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA || node->type == GUMBO_NODE_WHITESPACE) {
      collector.text(node->v.text.text);
      continue;
    }
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT && node->type != GUMBO_NODE_TEMPLATE) {
      continue;
    }
    GumboTag tag = node->type == GUMBO_NODE_DOCUMENT ? GUMBO_TAG_UNKNOWN : node->v.element.tag;
    if (frame.leaving) {
      if (isBlock(tag)) collector.endBlock();
      if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) collector.space();
      continue;
    }
    if (node->type == GUMBO_NODE_TEMPLATE || isSkipped(tag)) continue;
    if (tag == GUMBO_TAG_BR) {
      collector.lineBreak();
      continue;
    }
    if (isBlock(tag)) collector.endBlock();
    const GumboVector& children =
        node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    stack.push_back({node, true});
    for (unsigned i = children.length; i > 0; --i) {
      stack.push_back({static_cast<const GumboNode*>(children.data[i - 1]), false});
    }
  }
}

// The next place a text occurs at or after a position that only grows.
// Remembering the last answer keeps a page full of openings that never
// close from being searched to its end once per opening.
class NextMatch {
 public:
  explicit NextMatch(std::string_view needle) : needle_(needle) {}

  size_t from(std::string_view text, size_t at) {
    if (!searched_ || at < searchedFrom_ || (found_ != std::string_view::npos && found_ < at)) {
      found_ = text.find(needle_, at);
      searchedFrom_ = at;
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view needle_;
  size_t found_ = std::string_view::npos;
  size_t searchedFrom_ = 0;
  bool searched_ = false;
};

struct StripSearches {
  NextMatch tagEnd{">"};
  NextMatch scriptEnd{"</script>"};
  NextMatch styleEnd{"</style>"};
};

// Where "<script[^>]*>[\s\S]*?</script>" (or the style form) matches at
// `at`: the end of the match, or npos.
size_t elementEnd(std::string_view text, size_t at, std::string_view name, NextMatch& tagEnd, NextMatch& close) {
  if (text.size() - at < name.size() + 1 || text[at] != '<' || text.compare(at + 1, name.size(), name) != 0) {
    return std::string_view::npos;
  }
  size_t openEnd = tagEnd.from(text, at + 1 + name.size());
  if (openEnd == std::string_view::npos) return std::string_view::npos;
  size_t closeAt = close.from(text, openEnd + 1);
  if (closeAt == std::string_view::npos) return std::string_view::npos;
  return closeAt + name.size() + 3;
}

bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Elements that hold no others, and those whose end tag may be left out
// (the next one closes them), so an unclosed one is no deeper nesting.
bool neverNests(std::string_view name) {
  static const std::unordered_set<std::string_view> names = {
      "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img", "input", "keygen",
      "link", "meta", "param", "source", "track", "wbr", "p", "li", "dt", "dd", "option", "optgroup", "tr", "td",
      "th", "thead", "tbody", "tfoot", "rb", "rt", "rtc", "rp", "colgroup", "caption", "html", "head", "body"};
  return names.contains(name);
}

// Elements whose content is text up to their own end tag.
bool holdsText(std::string_view name) {
  static const std::unordered_set<std::string_view> names = {"script", "style",    "xmp",      "iframe", "noembed",
                                                             "noframes", "noscript", "textarea", "title"};
  return names.contains(name);
}

// The tag whose name starts at `at` (after "<" or "</"): its lower-cased name
// and the index after its ">", attribute values honoured; none when the text
// ends first.
std::optional<std::pair<std::string, size_t>> readTag(std::string_view html, size_t at) {
  const size_t n = html.size();
  size_t i = at;
  std::string name;
  while (i < n && !isTagSpace(html[i]) && html[i] != '/' && html[i] != '>') name += lowerAscii(html[i++]);
  while (i < n) {
    char c = html[i];
    if (c == '>') return std::pair{std::move(name), i + 1};
    if (isTagSpace(c) || c == '/') {
      ++i;
      continue;
    }
    ++i;  // an attribute name's first character may be anything, "=" included
    while (i < n && !isTagSpace(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
    while (i < n && isTagSpace(html[i])) ++i;
    if (i >= n || html[i] != '=') continue;
    ++i;
    while (i < n && isTagSpace(html[i])) ++i;
    if (i < n && (html[i] == '"' || html[i] == '\'')) {
      size_t close = html.find(html[i], i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      i = close + 1;
    } else {
      while (i < n && !isTagSpace(html[i]) && html[i] != '>') ++i;
    }
  }
  return std::nullopt;
}

// Where the end tag "</name" (any case, then a space, "/" or ">") starts at
// or after `from`.
size_t endTagAt(std::string_view html, std::string_view name, size_t from) {
  for (size_t at = html.find("</", from); at != std::string_view::npos; at = html.find("</", at + 2)) {
    size_t after = at + 2 + name.size();
    if (after >= html.size()) return std::string_view::npos;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k) same = lowerAscii(html[at + 2 + k]) == name[k];
    if (same && (isTagSpace(html[after]) || html[after] == '/' || html[after] == '>')) return at;
  }
  return std::string_view::npos;
}

// Spending limits of one parse: past them the page is read by the
// tag-stripping reader instead. Every allocation of the parser passes here,
// so a parse that outgrows them is abandoned between two of its steps and
// everything it had allocated is freed.
constexpr size_t kParserMemory = 64 << 20;
constexpr auto kParserTime = std::chrono::seconds(2);  // of this thread's processor time

struct Block {
  Block* previous;
  Block* next;
  size_t size;
  size_t padding;  // keeps what follows aligned as malloc aligns
};

class ParseBudget {
 public:
  explicit ParseBudget(ReadingLimit reading) : reading_(std::move(reading)), started_(threadTime()) {}
  ParseBudget(const ParseBudget&) = delete;
  ParseBudget& operator=(const ParseBudget&) = delete;
  ~ParseBudget() { releaseAll(); }

  std::jmp_buf escape;

  static void* allocate(void* userdata, size_t size) {
    auto* budget = static_cast<ParseBudget*>(userdata);
    if (budget->exhausted(size)) std::longjmp(budget->escape, 1);
    auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (block == nullptr) std::longjmp(budget->escape, 1);
    block->previous = nullptr;
    block->next = budget->blocks_;
    // What the allocation really takes, the allocator's own header included:
    // the parser makes many small ones.
    block->size = ::malloc_usable_size(block) + 2 * sizeof(void*);
    if (budget->blocks_ != nullptr) budget->blocks_->previous = block;
    budget->blocks_ = block;
    budget->live_ += block->size;
    return block + 1;
  }

  static void release(void* userdata, void* pointer) {
    if (pointer == nullptr) return;
    auto* budget = static_cast<ParseBudget*>(userdata);
    Block* block = static_cast<Block*>(pointer) - 1;
    if (block->previous != nullptr) block->previous->next = block->next;
    else budget->blocks_ = block->next;
    if (block->next != nullptr) block->next->previous = block->previous;
    budget->live_ -= block->size;
    std::free(block);
  }

  // Frees what an abandoned parse left.
  void releaseAll() {
    while (blocks_ != nullptr) {
      Block* next = blocks_->next;
      std::free(blocks_);
      blocks_ = next;
    }
    live_ = 0;
  }

 private:
  static std::chrono::nanoseconds threadTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }

  bool exhausted(size_t size) {
    if (live_ + size > kParserMemory) return true;
    if (++calls_ % 64 != 0) return false;
    if (reading_.stop.stop_requested()) return true;
    return calls_ % 1024 == 0 && (threadTime() - started_ > kParserTime || reading_.reached());
  }

  ReadingLimit reading_;
  std::chrono::nanoseconds started_;
  Block* blocks_ = nullptr;
  size_t live_ = 0;
  unsigned calls_ = 0;
};

// Kept apart so that nothing with a destructor lives between the jump's
// target and the parser's frames it skips.
GumboOutput* parseWithin(const GumboLibrary& gumbo, const GumboOptions* options, ParseBudget* budget,
                         std::string_view bytes) {
  if (setjmp(budget->escape) != 0) return nullptr;
  return gumbo.gumbo_parse_with_options(options, bytes.data(), bytes.size());
}

}  // namespace

std::size_t nestingDepth(std::string_view html, std::size_t limit) { return *nestingDepth(html, limit, ReadingLimit{}); }

std::optional<std::size_t> nestingDepth(std::string_view html, std::size_t limit, const ReadingLimit& reading) {
  std::vector<std::string> open;
  std::size_t deepest = 0;
  const size_t n = html.size();
  auto skipTo = [&](size_t at, std::string_view needle) {
    size_t found = html.find(needle, at);
    return found == std::string_view::npos ? n : found + needle.size();
  };
  // A comment ends at the first "--" followed by ">" or "!>": one pass over
  // it, however the page spells its comments' ends.
  auto commentEnd = [&](size_t body) {
    for (size_t dashes = html.find("--", body); dashes != std::string_view::npos; dashes = html.find("--", dashes + 1)) {
      std::string_view after = html.substr(dashes + 2);
      if (after.starts_with(">")) return dashes + 3;
      if (after.starts_with("!>")) return dashes + 4;
    }
    return n;
  };
  unsigned steps = 0;
  for (size_t i = html.find('<'); i < n; i = html.find('<', i)) {
    if (++steps % 1024 == 0 && reading.reached()) return std::nullopt;
    std::string_view rest = html.substr(i);
    if (rest.starts_with("<!--")) {
      size_t body = i + 4;
      if (html.substr(body).starts_with(">")) {
        i = body + 1;
      } else if (html.substr(body).starts_with("->")) {
        i = body + 2;
      } else {
        i = commentEnd(body);
      }
      continue;
    }
    char next = rest.size() > 1 ? rest[1] : '\0';
    if (next == '!' || next == '?' || (next == '/' && rest.size() > 2 && !isAsciiLetter(rest[2]))) {
      i = skipTo(i + 2, ">");  // a doctype or a bogus comment, "</>" included
      continue;
    }
    bool closing = next == '/';
    size_t nameAt = i + (closing ? 2 : 1);
    if (nameAt >= n || !isAsciiLetter(html[nameAt])) {
      ++i;
      continue;
    }
    auto tag = readTag(html, nameAt);
    if (!tag) break;
    auto& [name, end] = *tag;
    i = end;
    if (closing) {
      if (!open.empty() && open.back() == name) open.pop_back();
      continue;
    }
    bool restIsText = name == "plaintext";
    if (holdsText(name)) {
      size_t close = endTagAt(html, name, i);
      if (close == std::string_view::npos) break;
      i = close;
    }
    if (neverNests(name)) continue;
    // A link or nobr inside another closes the outer one first.
    if ((name == "a" || name == "nobr") && std::find(open.begin(), open.end(), name) != open.end()) continue;
    open.push_back(std::move(name));
    deepest = std::max(deepest, open.size());
    if (deepest > limit || restIsText) break;
  }
  return deepest;
}

std::string htmlToText(std::string_view bytes, std::stop_token stop, std::chrono::steady_clock::time_point deadline) {
  if (bytes.size() > kLongestRead) {
    bytes = bytes.substr(0, Utf8Text::lengthWithoutPartialTail(bytes.substr(0, kLongestRead)));
  }
  const ReadingLimit reading{std::move(stop), deadline};
  if (reading.reached()) return "";
  // Without the parser the page is read as it is when the parser fails.
  const auto& gumbo = GumboLibrary::shared();
  std::optional<std::size_t> depth;
  if (gumbo) {
    depth = nestingDepth(bytes, kDeepestNesting, reading);
    if (!depth) return "";
  }
  if (!gumbo || *depth > kDeepestNesting) return reading.reached() ? std::string() : strippedOfTags(bytes);
  ParseBudget budget(reading);
  GumboOptions options = *gumbo->kGumboDefaultOptions;
  options.allocator = &ParseBudget::allocate;
  options.deallocator = &ParseBudget::release;
  options.userdata = &budget;
  options.max_errors = 0;  // a broken page would otherwise keep a record of every fault
  GumboOutput* output = parseWithin(*gumbo, &options, &budget, bytes);
  if (output == nullptr) {
    budget.releaseAll();
    return reading.reached() ? std::string() : strippedOfTags(bytes);
  }
  TextCollector collector;
  walk(output->document, collector);
  gumbo->gumbo_destroy_output(&options, output);
  return collapseBlankLines(collector.take());
}

std::string collapseBlankLines(std::string_view text) {
  std::string spaced;
  spaced.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' || text[i] == '\t') {
      spaced += ' ';
      while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) ++i;
    } else {
      spaced += text[i];
    }
  }
  std::string out;
  out.reserve(spaced.size());
  for (size_t i = 0; i < spaced.size();) {
    if (spaced[i] != '\n') {
      out += spaced[i++];
      continue;
    }
    size_t run = 0;
    while (i < spaced.size() && spaced[i] == '\n') ++run, ++i;
    out.append(run >= 3 ? 2 : run, '\n');
  }
  return out;
}

std::string strippedOfTags(std::string_view bytes) {
  std::string_view text = Utf8Text::repaired(bytes) == bytes ? bytes : std::string_view();
  std::string out;
  out.reserve(text.size());
  StripSearches searches;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '<') {
      out += text[i++];
      continue;
    }
    size_t end = elementEnd(text, i, "script", searches.tagEnd, searches.scriptEnd);
    if (end == std::string_view::npos) end = elementEnd(text, i, "style", searches.tagEnd, searches.styleEnd);
    if (end == std::string_view::npos) {
      size_t close = searches.tagEnd.from(text, i + 1);
      // "<[^>]+>": at least one character between the brackets.
      if (close != std::string_view::npos && close > i + 1) end = close + 1;
    }
    if (end == std::string_view::npos) {
      out += text[i++];
      continue;
    }
    out += ' ';
    i = end;
  }
  return collapseBlankLines(out);
}

}  // namespace nurlo::HtmlText
