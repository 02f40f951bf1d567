// Opens a system library by its soname the first time it is needed and
// resolves the functions a caller uses into a table of pointers, so a library
// only some tools need costs the worker's start-up nothing.
//
// Adding a library (Cairo in support/cairo_library.{h,cc} is the example):
//   1. a struct of function pointers, one member per function used, each
//      declared as `decltype(&::the_function) the_function;` so its header
//      gives the type and nothing is linked;
//   2. an accessor whose function-local static calls
//      SystemLibrary::load<Table>("libfoo.so.N", [](SymbolBinder& bind, Table& t) {
//        bind(t.the_function, "the_function"); ... });
//   3. callers ask the accessor and turn a missing library into their own
//      error; the library's package stays in scripts/setup.sh, and CMake
//      needs its include directories only, never its link flags.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace nurlo {

// Fills function pointers from one opened library, remembering which names
// it could not find.
class SymbolBinder {
 public:
  explicit SymbolBinder(void* handle) : handle_(handle) {}

  template <class Function>
  void operator()(Function& slot, const char* name) {
    slot = reinterpret_cast<Function>(find(name));
  }
  // A function the caller can do without: left null when the library (or
  // what it depends on) lacks it.
  template <class Function>
  void optional(Function& slot, const char* name) {
    slot = reinterpret_cast<Function>(lookUp(name));
  }

  const std::vector<std::string>& missing() const { return missing_; }

 private:
  void* find(const char* name);
  void* lookUp(const char* name) const;

  void* handle_;
  std::vector<std::string> missing_;
};

namespace SystemLibrary {

// Opens `soname` and binds the table; on failure says why (the library is not
// installed, or lacks functions), and leaves nothing loaded. A loaded library
// stays for the life of the process.
std::expected<void*, std::string> open(const std::string& soname,
                                       const std::function<std::vector<std::string>(void* handle)>& bind);

template <class Table>
std::expected<Table, std::string> load(const std::string& soname,
                                       const std::function<void(SymbolBinder&, Table&)>& fill) {
  Table table{};
  auto opened = open(soname, [&](void* handle) {
    SymbolBinder binder(handle);
    fill(binder, table);
    return binder.missing();
  });
  if (!opened) return std::unexpected(opened.error());
  return table;
}

}  // namespace SystemLibrary
}  // namespace nurlo
