// What the container engine's tool prints, as disk_cleanup reads it: the
// lines of `docker system df` summed into what a prune would free, and the
// two streams of any run made into its result. No output may crash the
// readers or overflow a sum; a result's texts are valid UTF-8 and its error
// is one line.
//
// The input is the standard output, then optionally a NUL and the standard
// error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "capabilities/docker_engine.h"
#include "fuzz_environment.h"
#include "support/utf8_text.h"

using namespace nurlo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string output(input.substr(0, split));
  const std::string errors(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));

  (void)DockerEngine::reclaimableBytes(output);
  const DockerEngine::Run run = DockerEngine::outcome(0, output, errors);
  fuzzing::require(!run.output.empty() && Utf8Text::isValid(run.output), "an output that is no text");
  fuzzing::require(Utf8Text::isValid(run.firstErrorLine), "an error line that is no text");
  fuzzing::require(run.firstErrorLine.find('\n') == std::string::npos, "an error line of several lines");
  (void)DockerEngine::reclaimableBytes(run.output);
  return 0;
}
