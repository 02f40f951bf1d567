/*
 * Resolves the C functions of Tesseract by name at run time and keeps the resulting table for the
 * whole process. A caller goes through the shared accessor, which runs the load once and then
 * hands out the same table or the same error text.
 */
#include "platform/tesseract_library.h"

#include "support/system_library.h"

namespace nurlo {

namespace {

std::expected<TesseractLibrary, std::string> load() {
  // The pointer types come from the header at compile time but the addresses from this library at
  // run time, so both must describe the same C interface.
  return SystemLibrary::load<TesseractLibrary>("libtesseract.so.5", [](SymbolBinder& bind, TesseractLibrary& t) {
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
    bind.optional(t.SetMaxActiveLevels, "omp_set_max_active_levels");
    bind.optional(t.GetMaxActiveLevels, "omp_get_max_active_levels");
  });
}

}  // namespace

const std::expected<TesseractLibrary, std::string>& TesseractLibrary::shared() {
  // Initialising a function-local static is thread-safe and happens once, so a failed load is
  // remembered too and not tried again.
  static const std::expected<TesseractLibrary, std::string> loaded = load();
  return loaded;
}

}  // namespace nurlo
