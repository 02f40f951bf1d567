#include "system/html_text.h"

#include <gumbo.h>

#include <string>
#include <unordered_set>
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

// Where "<script[^>]*>[\s\S]*?</script>" (or the style form) matches at
// `at`: the end of the match, or npos.
size_t elementEnd(std::string_view text, size_t at, std::string_view name) {
  std::string open = "<" + std::string(name);
  if (text.compare(at, open.size(), open) != 0) return std::string_view::npos;
  size_t openEnd = text.find('>', at + open.size());
  if (openEnd == std::string_view::npos) return std::string_view::npos;
  std::string close = "</" + std::string(name) + ">";
  size_t closeAt = text.find(close, openEnd + 1);
  if (closeAt == std::string_view::npos) return std::string_view::npos;
  return closeAt + close.size();
}

}  // namespace

std::string htmlToText(std::string_view bytes) {
  // Without the parser the page is read as it is when the parser fails.
  const auto& gumbo = GumboLibrary::shared();
  if (!gumbo) return strippedOfTags(bytes);
  GumboOutput* output = gumbo->gumbo_parse_with_options(gumbo->kGumboDefaultOptions, bytes.data(), bytes.size());
  if (output == nullptr) return strippedOfTags(bytes);
  TextCollector collector;
  walk(output->document, collector);
  gumbo->gumbo_destroy_output(gumbo->kGumboDefaultOptions, output);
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
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '<') {
      out += text[i++];
      continue;
    }
    size_t end = elementEnd(text, i, "script");
    if (end == std::string_view::npos) end = elementEnd(text, i, "style");
    if (end == std::string_view::npos) {
      size_t close = text.find('>', i + 1);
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
