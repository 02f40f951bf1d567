/*
 * Finds the windows' module beside the running executable, loads it and hands back its entry
 * point. load() asks path() for the file, turns a file that is plainly absent into the build hint
 * from notBuilt(), and leaves other failures to the dynamic loader's message. The module is never
 * unloaded, so the returned pointer stays valid.
 */
#include "runtime/app_module.h"

#include <dlfcn.h>

#include <filesystem>

namespace nurlo::AppModule {

namespace {

std::string executablePath() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : executable.string();
}

}  // namespace

std::string path() {
  const std::string executable = executablePath();
  if (executable.empty()) return fileName;
  return (std::filesystem::path(executable).parent_path() / fileName).string();
}

std::string notBuilt(const std::string& executable, const std::string& module) {
  const std::filesystem::path folder = std::filesystem::path(executable).parent_path();
  std::string preset = "release";
  // "/src/build/debug/nurlo" lies in a folder "debug" whose parent is "build", so the preset is
  // "debug"; "/usr/bin/nurlo" keeps "release".
  if (folder.parent_path().filename() == "build" && !folder.filename().empty()) preset = folder.filename().string();
  return "the app's windows are not built: " + module + " is missing. Build them with: cmake --preset " + preset +
         " -DNURLO_APP=ON && cmake --build --preset " + preset + " --target nurlo_app";
}

std::expected<Entry, std::string> load() {
  const std::string module = path();
  std::error_code error;
  // When exists() itself fails, absence is not proven, so dlopen is left to give the reason.
  if (!std::filesystem::exists(module, error) && !error) return std::unexpected(notBuilt(executablePath(), module));
  // RTLD_NOW: a module that does not match this executable fails here, with
  // the missing name, rather than in the middle of the run.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::unexpected("could not load the app's windows (" + std::string(::dlerror()) + ")");
  auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryName));
  if (!entry) return std::unexpected("could not load the app's windows (" + std::string(::dlerror()) + ")");
  return entry;
}

}  // namespace nurlo::AppModule
