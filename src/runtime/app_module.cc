#include "runtime/app_module.h"

#include <dlfcn.h>

#include <filesystem>

namespace nurlo::AppModule {

std::string path() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fileName;
  return (executable.parent_path() / fileName).string();
}

std::expected<int, std::string> run(int argc, char** argv) {
  // RTLD_NOW: a module that does not match this executable fails here, with
  // the missing name, rather than in the middle of the run.
  void* module = ::dlopen(path().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return std::unexpected(std::string(::dlerror()));
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(::dlsym(module, entryName));
  if (!entry) return std::unexpected(std::string(::dlerror()));
  return entry(argc, argv);
}

}  // namespace nurlo::AppModule
