#include "platform/tesseract_library.h"

#include <dlfcn.h>

#include <vector>

namespace nurlo {

namespace {

std::expected<TesseractLibrary, std::string> load() {
  void* handle = dlopen("libtesseract.so.5", RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return std::unexpected(std::string("Tesseract is not installed (") + (why ? why : "libtesseract.so.5") + ").");
  }
  TesseractLibrary t{};
  std::vector<std::string> missing;
  auto bind = [&](auto& slot, const char* name) {
    void* symbol = dlsym(handle, name);
    if (!symbol) missing.emplace_back(name);
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
  };
  bind(t.BaseAPICreate, "TessBaseAPICreate");
  bind(t.BaseAPIDelete, "TessBaseAPIDelete");
  bind(t.BaseAPIEnd, "TessBaseAPIEnd");
  bind(t.BaseAPIInit3, "TessBaseAPIInit3");
  bind(t.BaseAPIGetAvailableLanguagesAsVector, "TessBaseAPIGetAvailableLanguagesAsVector");
  bind(t.DeleteTextArray, "TessDeleteTextArray");
  bind(t.DeleteText, "TessDeleteText");
  bind(t.BaseAPISetPageSegMode, "TessBaseAPISetPageSegMode");
  bind(t.BaseAPISetImage, "TessBaseAPISetImage");
  bind(t.BaseAPISetSourceResolution, "TessBaseAPISetSourceResolution");
  bind(t.BaseAPIRecognize, "TessBaseAPIRecognize");
  bind(t.BaseAPIClear, "TessBaseAPIClear");
  bind(t.BaseAPIGetIterator, "TessBaseAPIGetIterator");
  bind(t.ResultIteratorGetPageIterator, "TessResultIteratorGetPageIterator");
  bind(t.ResultIteratorGetUTF8Text, "TessResultIteratorGetUTF8Text");
  bind(t.ResultIteratorConfidence, "TessResultIteratorConfidence");
  bind(t.ResultIteratorNext, "TessResultIteratorNext");
  bind(t.ResultIteratorDelete, "TessResultIteratorDelete");
  bind(t.PageIteratorBoundingBox, "TessPageIteratorBoundingBox");
  if (!missing.empty()) {
    dlclose(handle);
    return std::unexpected("The installed Tesseract lacks " + missing.front() + ".");
  }
  return t;
}

}  // namespace

const std::expected<TesseractLibrary, std::string>& TesseractLibrary::shared() {
  static const std::expected<TesseractLibrary, std::string> loaded = load();
  return loaded;
}

}  // namespace nurlo
