#include "support/system_library.h"

#include <dlfcn.h>

namespace nurlo {

void* SymbolBinder::find(const char* name) {
  void* address = lookUp(name);
  if (!address) missing_.emplace_back(name);
  return address;
}

// dlsym on a handle also searches the libraries the library depends on.
void* SymbolBinder::lookUp(const char* name) const { return ::dlsym(handle_, name); }

std::expected<void*, std::string> SystemLibrary::open(
    const std::string& soname, const std::function<std::vector<std::string>(void* handle)>& bind) {
  // RTLD_LOCAL keeps the library's symbols from standing in for anyone
  // else's; RTLD_NOW finds a broken installation here rather than at the
  // first call of a missing function.
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    return std::unexpected(soname + " could not be loaded: " + (reason ? reason : "unknown reason"));
  }
  std::vector<std::string> missing = bind(handle);
  if (missing.empty()) return handle;
  ::dlclose(handle);
  std::string names;
  for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
  return std::unexpected(soname + " lacks " + names);
}

}  // namespace nurlo
