// The exact-identifier list of compact read_text pages over a text of one
// shape repeated: the shapes that once sent a pattern over a long run from
// every start (a row of "a." or "1.", one unbroken word, "a@", ".a"), at
// read_text's default 50,000 characters or the length given, and an
// ordinary text of addresses, links and hashes. Prints the wall and the
// processor time of each list.
// Usage: text_facts_bench [characters]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/text_page_render.h"

namespace {

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string repeated(const std::string& piece, size_t characters) {
  std::string out;
  while (out.size() < characters) out += piece;
  out.resize(characters);
  return out;
}

size_t count(const std::optional<std::vector<std::string>>& facts) { return facts ? facts->size() : 0; }

}  // namespace

int main(int argc, char** argv) {
  const size_t characters = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50'000;
  const char* shapes[] = {
      "a.", "1.", "a",
      "a@", ".a", "ops@mail.example.com https://example.net/x?y=1 10.0.0.1 deadbeef0123 www.example.org "};
  for (const char* shape : shapes) {
    const std::string text = repeated(shape, characters);
    const auto started = std::chrono::steady_clock::now();
    const double startedProcessor = threadSeconds();
    const auto facts = nurlo::TextPageRender::factsheet(text);
    const double processor = threadSeconds() - startedProcessor;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("\"%.12s\" x %zu chars: %zu identifiers in %.3f s (%.3f s of processor time)\n", shape, characters,
                count(facts), took, processor);
  }
  return 0;
}
