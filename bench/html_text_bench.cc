// What reading a costly HTML page as text takes: run it under farm-bench,
// which reports the wall time and the peak memory of the whole process.
// Pages: nested-div (195 KB of <div> nested 39,000 deep), many-links (10 MiB
// of "<a>x"), page (10 MiB of ordinary paragraphs and links), angles (10 MiB
// of "<" with no ">", for the tag-stripping reader), comments (1 MiB of
// "<!---->"), bang-comments (1 MiB of "<!----!>"). Prints the wall and the
// processor time of the reading.
// Usage: html_text_bench PAGE
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/cpu_seconds.h"
#include "system/html_text.h"

namespace {

std::string repeated(const std::string& piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

std::string page(const std::string& kind) {
  constexpr std::size_t kTenMiB = 10 * 1024 * 1024;
  if (kind == "nested-div") return repeated("<div>", 39000 * 5) + "deep" + repeated("</div>", 39000 * 6);
  if (kind == "many-links") return repeated("<a>x", kTenMiB);
  if (kind == "page") {
    return "<html><body>" +
           repeated("<div class=\"row\"><p>Some text with <a href=\"/x\">a link</a> and <b>bold</b> words.</p></div>\n",
                    kTenMiB) +
           "</body></html>";
  }
  if (kind == "angles") return repeated("<", kTenMiB);
  if (kind == "comments") return repeated("<!---->", 1024 * 1024);
  if (kind == "bang-comments") return repeated("<!----!>", 1024 * 1024);
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || page(argv[1]).empty()) {
    std::fprintf(stderr, "usage: html_text_bench nested-div|many-links|page|angles|comments|bang-comments\n");
    return 2;
  }
  std::string html = page(argv[1]);
  auto started = std::chrono::steady_clock::now();
  const double startedProcessor = nurlo::bench::threadSeconds();
  std::string text = nurlo::HtmlText::htmlToText(html);
  const double processor = nurlo::bench::threadSeconds() - startedProcessor;
  auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s: %zu bytes read as %zu bytes of text in %.3f s (%.3f s of processor time)\n", argv[1], html.size(),
              text.size(), took, processor);
  return 0;
}
