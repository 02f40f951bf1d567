/*
 * Reads lines of text out of an image through one Tesseract instance that is kept between calls. A
 * recognition checks the pixels, takes the engine's lock, settles which installed languages to
 * use, turns the image into an 8-bit grey bitmap and walks the lines found. The lock is held to
 * the end, because the instance carries the languages, image and results from one library call to
 * the next.
 */
#include "platform/tesseract_recognizer.h"

#include "platform/tesseract_library.h"
#include "support/ascii_text.h"
#include "support/thread_annotations.h"


#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>

namespace nurlo {

namespace {

// Small interface text reads best larger than it is drawn; a large image is
// read as it is, since enlarging it would cost more time than it gains.
constexpr int kMostEnlargedPixels = 1'000'000;

const std::map<std::string, std::string>& isoToTesseract() {
  static const std::map<std::string, std::string> table = {
      {"en", "eng"}, {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"}, {"pt", "por"}, {"nl", "nld"},
      {"sv", "swe"}, {"da", "dan"}, {"nb", "nor"}, {"no", "nor"}, {"fi", "fin"}, {"pl", "pol"}, {"cs", "ces"},
      {"ru", "rus"}, {"uk", "ukr"}, {"tr", "tur"}, {"el", "ell"}, {"ja", "jpn"}, {"ko", "kor"}, {"zh", "chi_sim"},
      {"ar", "ara"}, {"he", "heb"}, {"hu", "hun"}, {"ro", "ron"},
  };
  return table;
}

}  // namespace

struct TesseractRecognizer::Engine {
  // One Tesseract instance, used by one recognition at a time.
  Mutex lock;
  // Borrowed from the process-wide table; recognizeText sets it under the lock before calling
  // anything else here.
  const TesseractLibrary* tess GUARDED_BY(lock) = nullptr;
  TessBaseAPI* api GUARDED_BY(lock) = nullptr;
  std::string loaded GUARDED_BY(lock);  // the languages `api` was initialised with
  // Unset until first asked for; an empty set means the question was asked and brought no names.
  std::optional<std::set<std::string>> installed GUARDED_BY(lock);

  ~Engine() {
    if (api && tess) {
      tess->BaseAPIEnd(api);
      tess->BaseAPIDelete(api);
    }
  }

  bool initialise(const std::string& languages) REQUIRES(lock) {
    if (api && loaded == languages) return true;
    if (!api) api = tess->BaseAPICreate();
    // Forgotten before the attempt, so that after a failure no request matches the old name and
    // skips initialising.
    loaded.clear();
    if (tess->BaseAPIInit3(api, nullptr, languages.c_str()) != 0) return false;
    loaded = languages;
    return true;
  }

  // Tesseract lists its languages only from an initialised instance, hence English first. A
  // request that then resolves to "eng" reuses that instance, while "deu" initialises it again.
  const std::set<std::string>& installedLanguages() REQUIRES(lock) {
    if (!installed) {
      installed.emplace();
      if (initialise("eng")) {
        char** names = tess->BaseAPIGetAvailableLanguagesAsVector(api);
        // The array ends with a null pointer; the names are copied into the set before the array
        // is freed.
        for (char** name = names; name && *name; ++name) installed->insert(*name);
        tess->DeleteTextArray(names);
      }
    }
    return *installed;
  }
};

TesseractRecognizer::TesseractRecognizer() : engine_(std::make_unique<Engine>()) {}
TesseractRecognizer::~TesseractRecognizer() = default;

// Keeps the order of preference and drops repeats: "en-US", "de" with both installed gives
// "eng+deu", and "nb", "no" gives a single "nor".
std::string TesseractRecognizer::tesseractLanguages(const std::vector<std::string>& codes,
                                                    const std::set<std::string>& installed) {
  std::vector<std::string> chosen;
  for (const std::string& code : codes) {
    std::string lower;
    for (char c : code) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string name;
    // Tried before the code is cut at a separator, so that a Tesseract name such as "chi_sim"
    // survives whole.
    if (installed.contains(lower)) {
      name = lower;
    } else {
      const std::string primary = lower.substr(0, lower.find_first_of("-_"));
      auto found = isoToTesseract().find(primary);
      if (found != isoToTesseract().end()) name = found->second;
    }
    // A name from the table counts only when its language data is installed.
    if (!name.empty() && installed.contains(name) && std::ranges::find(chosen, name) == chosen.end())
      chosen.push_back(name);
  }
  if (chosen.empty()) return "eng";
  std::string joined;
  for (const auto& name : chosen) joined += (joined.empty() ? "" : "+") + name;
  return joined;
}

std::expected<std::vector<RecognizedLine>, std::string> TesseractRecognizer::recognizeText(
    const Image& image, const std::vector<std::string>& languages) {
  // The pixel loop below indexes four bytes per pixel without further checks and relies on this
  // exact size.
  if (image.empty() || image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
    return std::unexpected("The image is empty.");
  const auto& library = TesseractLibrary::shared();
  if (!library) return std::unexpected(library.error());
  const TesseractLibrary* tess = &*library;
  MutexLock guard(engine_->lock);
  engine_->tess = tess;
  const std::string wanted = tesseractLanguages(languages, engine_->installedLanguages());
  if (!engine_->initialise(wanted)) return std::unexpected("Tesseract could not load the languages " + wanted + ".");
  TessBaseAPI* api = engine_->api;

  // Grey, composed over white, enlarged by pixel repetition.
  const int kUpscale = static_cast<long>(image.width) * image.height <= kMostEnlargedPixels ? 2 : 1;
  // A 1000 by 1000 image is just within the limit and becomes 2000 by 2000; one of 1001 by 1000
  // keeps its size.
  const int width = image.width * kUpscale, height = image.height * kUpscale;
  std::vector<unsigned char> grey(static_cast<size_t>(width) * height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
      const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
      // Alpha weighs the pixel against white: a fully transparent one becomes 255, and black at
      // alpha 128 becomes 127.
      const auto value = static_cast<unsigned char>(std::lround((luma * p[3] + 255.0 * (255 - p[3])) / 255.0));
      // Each source pixel fills a square: at a factor of 2, pixel (3, 1) covers columns 6 and 7 of
      // rows 2 and 3.
      for (int v = 0; v < kUpscale; ++v)
        std::fill_n(&grey[(static_cast<size_t>(y) * kUpscale + v) * width + static_cast<size_t>(x) * kUpscale], kUpscale,
                    value);
    }
  // Tesseract's OpenMP teams spin while they wait for one another: on a busy
  // machine a recognition then took seconds instead of a tenth of one, and on
  // a quiet one the team gains little over one thread for a window of text.
  // With no parallel level allowed, every region Tesseract opens runs on this
  // thread alone, whatever team size it asks for.
  if (tess->SetMaxActiveLevels) tess->SetMaxActiveLevels(0);
  tess->BaseAPISetPageSegMode(api, tesseract::PSM_SPARSE_TEXT);
  // One byte per pixel, and rows follow one another without padding, so the stride equals the
  // width.
  tess->BaseAPISetImage(api, grey.data(), width, height, 1, width);
  // The resolution grows with the enlargement, 72 to 144, so the text keeps its nominal point
  // size.
  tess->BaseAPISetSourceResolution(api, 72 * kUpscale);
  if (tess->BaseAPIRecognize(api, nullptr) != 0) {
    tess->BaseAPIClear(api);
    return std::unexpected("Tesseract could not recognise the image.");
  }
  std::vector<RecognizedLine> lines;
  if (TessResultIterator* it = tess->BaseAPIGetIterator(api)) {
    // A view of the same iterator: it moves along with `it` and is not deleted separately.
    TessPageIterator* page = tess->ResultIteratorGetPageIterator(it);
    do {
      char* utf8 = tess->ResultIteratorGetUTF8Text(it, tesseract::RIL_TEXTLINE);
      // In a do-while loop, continue still evaluates the condition, so the iterator moves on to
      // the next line.
      if (!utf8) continue;
      std::string text(AsciiText::trimmed(utf8));
      tess->DeleteText(utf8);
      int left = 0, top = 0, right = 0, bottom = 0;
      if (text.empty() || !tess->PageIteratorBoundingBox(page, tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
      RecognizedLine line;
      line.text = std::move(text);
      line.confidence = std::clamp(tess->ResultIteratorConfidence(it, tesseract::RIL_TEXTLINE) / 100.0, 0.0, 1.0);
      // Tesseract measures from the top, the result from the bottom: in a bitmap 200 high, a box
      // from 20 to 60 gets y 0.7 and height 0.2. Dividing by the enlarged size cancels the
      // enlargement.
      line.boundingBox = {{static_cast<double>(left) / width, 1.0 - static_cast<double>(bottom) / height},
                          {static_cast<double>(right - left) / width, static_cast<double>(bottom - top) / height}};
      lines.push_back(std::move(line));
    } while (tess->ResultIteratorNext(it, tesseract::RIL_TEXTLINE));
    tess->ResultIteratorDelete(it);
  }
  // Drops the image and results but keeps the loaded languages for the next call.
  tess->BaseAPIClear(api);
  return lines;
}

}  // namespace nurlo
