// A deliberate data race in our own code, built with the same suppressions as
// every other executable of the thread-sanitizer build: the sanitizer must
// still report it, or the suppressions hide more than the libraries they name.
#include <cstdio>
#include <cstring>
#include <thread>

extern "C" const char* __tsan_default_suppressions();

namespace nurlo {
namespace {

int unguardedCount = 0;

void countWithoutALock() { unguardedCount += 1; }

}  // namespace
}  // namespace nurlo

int main() {
  // Without the suppressions linked in, this proves nothing.
  if (std::strstr(__tsan_default_suppressions(), "\ncalled_from_lib:") == nullptr) {
    std::fprintf(stderr, "the suppressions are not linked in\n");
    return 1;
  }
  std::fprintf(stderr, "suppressions in force\n");
  std::fflush(stderr);
  std::thread first(nurlo::countWithoutALock);
  std::thread second(nurlo::countWithoutALock);
  first.join();
  second.join();
  return 0;
}
