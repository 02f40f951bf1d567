// What answering workflow_search costs against costly input, through the
// tool's own bound and reply over a store in a fresh folder. Prints the wall and
// processor time of the search and the reply's first line.
// Searches: long-query (a query of 229 kB of distinct words against one
// workflow of 17 kB of step text), many-words (a short query against one
// workflow whose steps hold 80,000 distinct words), bound-query (32 distinct
// words of 1,000 characters in all, the most workflow_search takes, against
// the workflow of long-query).
// Usage: workflow_search_bench SEARCH
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/cpu_seconds.h"
#include "workflow/workflow_replies.h"
#include "workflow/workflow_search.h"
#include "workflow/workflow_store.h"

namespace {

// Words that differ from each other and from what the other side holds.
std::string words(const char* stem, std::size_t bytes, std::size_t& counter) {
  std::string out;
  while (out.size() < bytes) out += stem + std::to_string(counter++) + " ";
  return out;
}

nurlo::WorkflowDocument workflow(std::size_t steps, std::size_t stepBytes) {
  nurlo::WorkflowDocument document;
  document.id = "bench";
  document.name = "Morning report";
  std::size_t counter = 0;
  for (std::size_t index = 0; index < steps; ++index) {
    nurlo::WorkflowStep step;
    step.tool = "type_text";
    step.arguments["text"] = words("stored", stepBytes, counter);
    document.steps.push_back(std::move(step));
  }
  return document;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 2 ? argv[1] : "";
  nurlo::WorkflowDocument document;
  std::string query;
  std::size_t counter = 0;
  if (kind == "long-query") {
    document = workflow(100, 170);
    query = words("asked", 229'000, counter);
  } else if (kind == "bound-query") {
    document = workflow(100, 170);
    for (int word = 0; word < 32; ++word) query += (word > 0 ? " " : "") + ("asked" + std::to_string(word)).append(25, 'x');
    query.resize(1000, 'x');
  } else if (kind == "many-words") {
    document = workflow(400, 200 * 9);  // about 80,000 words of 8 to 12 bytes
    query = "report";
  } else {
    std::fprintf(stderr, "usage: workflow_search_bench long-query|many-words|bound-query\n");
    return 2;
  }
  char folder[] = "/tmp/workflow_search_bench.XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  std::string reply;
  double wall = 0, processor = 0;
  {
    nurlo::WorkflowStore store(folder);
    store.withLock([&] {
      store.assertLocked();
      (void)store.save(document);
    });
    const auto started = std::chrono::steady_clock::now();
    const double startedProcessor = nurlo::bench::threadSeconds();
    // As the tool does: a query past the bound is refused before any search.
    if (auto refusal = nurlo::workflowSearchQueryRefusal(query)) reply = *refusal;
    else reply = nurlo::WorkflowReplies::search(store, query).text;
    processor = nurlo::bench::threadSeconds() - startedProcessor;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  std::filesystem::remove_all(folder);
  std::printf("%s: query of %zu bytes, %zu steps: %.3f s wall, %.3f s processor: %s\n", kind.c_str(), query.size(),
              document.steps.size(), wall, processor, reply.substr(0, reply.find('\n')).substr(0, 160).c_str());
  return 0;
}
