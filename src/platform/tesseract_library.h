// Tesseract's C interface, loaded on first use: the recogniser's functions as
// a table. Tesseract brings leptonica, libcurl and OpenSSL with it, which a
// worker that never reads pixels should not map, and which must stay out of
// the global symbol scope where BoringSSL lives.
#pragma once

#include <tesseract/capi.h>

#include <expected>
#include <string>

namespace nurlo {

struct TesseractLibrary {
  decltype(&::TessBaseAPICreate) BaseAPICreate;
  decltype(&::TessBaseAPIDelete) BaseAPIDelete;
  decltype(&::TessBaseAPIEnd) BaseAPIEnd;
  decltype(&::TessBaseAPIInit3) BaseAPIInit3;
  decltype(&::TessBaseAPIGetAvailableLanguagesAsVector) BaseAPIGetAvailableLanguagesAsVector;
  decltype(&::TessDeleteTextArray) DeleteTextArray;
  decltype(&::TessDeleteText) DeleteText;
  decltype(&::TessBaseAPISetPageSegMode) BaseAPISetPageSegMode;
  decltype(&::TessBaseAPISetImage) BaseAPISetImage;
  decltype(&::TessBaseAPISetSourceResolution) BaseAPISetSourceResolution;
  decltype(&::TessBaseAPIRecognize) BaseAPIRecognize;
  decltype(&::TessBaseAPIClear) BaseAPIClear;
  decltype(&::TessBaseAPIGetIterator) BaseAPIGetIterator;
  decltype(&::TessResultIteratorGetPageIterator) ResultIteratorGetPageIterator;
  decltype(&::TessResultIteratorGetUTF8Text) ResultIteratorGetUTF8Text;
  decltype(&::TessResultIteratorConfidence) ResultIteratorConfidence;
  decltype(&::TessResultIteratorNext) ResultIteratorNext;
  decltype(&::TessResultIteratorDelete) ResultIteratorDelete;
  decltype(&::TessPageIteratorBoundingBox) PageIteratorBoundingBox;
  // OpenMP's, from the runtime Tesseract was built with; null when it was
  // built without one.
  void (*SetMaxActiveLevels)(int) = nullptr;
  int (*GetMaxActiveLevels)() = nullptr;

  // The loaded table, or why Tesseract could not be loaded; loads on the
  // first call, from any thread.
  static const std::expected<TesseractLibrary, std::string>& shared();
};

}  // namespace nurlo
