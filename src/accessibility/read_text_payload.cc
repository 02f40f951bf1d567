/*
 * Weighs a text against its rendered pages and builds whichever payload wins. The tests run from
 * cheap to costly: the caller's wish, the length, the token estimate, and only then the drawing
 * and the identifier search. The plain payload is built first, so that every fallback returns the
 * same thing.
 */
#include "accessibility/read_text_payload.h"

#include "accessibility/text_page_render.h"
#include "support/graphemes.h"

namespace nurlo {

namespace {

// Counted in user-perceived characters of the body without its header: 1199 stay text, 1200 go on
// to the estimate.
constexpr size_t kShortestPagedBody = 1200;
// Pages must cost less than three quarters of the text's tokens.
constexpr double kPageAdvantage = 0.75;

}  // namespace

std::optional<ReadTextPayload> encodeReadText(const std::string& body, const std::string& header, bool asText,
                                              const std::stop_token& stop) {
  const std::string full = header + body;
  const ReadTextPayload plain{full, {}, full};
  if (asText || Graphemes::count(body) < kShortestPagedBody) return plain;
  const TextPageRender::Estimate estimate = TextPageRender::estimate(body);
  // With 1000 text tokens the pages must cost fewer than 750 image tokens; at exactly 750 the text
  // is sent.
  if (static_cast<double>(estimate.textTokens) * kPageAdvantage <= static_cast<double>(estimate.imageTokens)) return plain;
  if (stop.stop_requested()) return std::nullopt;
  auto pages = TextPageRender::renderPages(body, stop);
  // A stopped rendering returns the pages drawn so far, so the stop is asked before they could
  // pass for the whole text.
  if (stop.stop_requested()) return std::nullopt;
  if (pages.empty()) return plain;
  const auto found = TextPageRender::factsheet(body, stop);
  if (!found) return std::nullopt;
  const std::vector<std::string>& facts = *found;
  std::string text = header + "Rendered as " + std::to_string(pages.size()) + " compact page(s) (~" +
                     std::to_string(estimate.imageTokens) + " image tokens vs ~" + std::to_string(estimate.textTokens) +
                     " text tokens). Read the image for the page.\n" +
                     "Pass asText: true for a byte-exact copy. Identifiers below are the ones that are unsafe to OCR.\n";
  if (facts.empty()) {
    text += "\n(No exact identifiers extracted.)";
  } else {
    text += "\nExact identifiers:\n";
    for (size_t i = 0; i < facts.size(); ++i) text += (i ? "\n- " : "- ") + facts[i];
  }
  // The record keeps the full text even when the client gets pages.
  return ReadTextPayload{std::move(text), std::move(pages), full};
}

}  // namespace nurlo
