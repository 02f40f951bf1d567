// The gallery folder's three files (posts, reports, blocks), as another
// process, the user or a short write may leave them: no bytes may crash
// their readers or the gallery the app shows; what a file reads as is
// written as a file that reads the same; the gallery shows its posts newest
// first and none of a blocked creator, also once the app blocks one.
//
// The input is split at NUL bytes into the posts, reports and blocks files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "community/gallery_catalog.h"
#include "community/gallery_files.h"
#include "fuzz_environment.h"
#include "support/file_io.h"
#include "support/user_paths.h"

using namespace nurlo;

namespace {

template <typename Decode, typename Encode>
void checkRoundTrip(const std::string& bytes, Decode decode, Encode encode, const char* what) {
  auto value = decode(bytes);
  if (!value) return;
  fuzzing::require(decode(encode(*value)) == value, what);
}

void checkShown(const GalleryCatalog& catalog, const std::string& folder) {
  const auto posts = catalog.visiblePosts();
  const auto blocks = GalleryFiles::decodeBlocks(FileIO::read(folder + "/blocks.json").value_or("[]"));
  for (size_t i = 0; i < posts.size(); ++i) {
    if (i > 0) fuzzing::require(posts[i - 1].createdAt >= posts[i].createdAt, "the gallery is not newest first");
    if (!blocks) continue;
    for (const std::string& blocked : *blocks) {
      fuzzing::require(posts[i].creatorID != blocked, "a blocked creator's post is shown");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::prepareEnvironment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = UserPaths::home() + "/gallery-fuzz";
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) {
    const size_t end = i < 2 ? input.find('\0') : std::string_view::npos;
    files.emplace_back(input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  checkRoundTrip(files[0], GalleryFiles::decodePosts, GalleryFiles::encodePosts, "posts read differently once written");
  checkRoundTrip(files[1], GalleryFiles::decodeReports, GalleryFiles::encodeReports,
                 "reports read differently once written");
  checkRoundTrip(files[2], GalleryFiles::decodeBlocks, GalleryFiles::encodeBlocks,
                 "blocks read differently once written");

  GalleryCatalog catalog(folder);
  const char* names[] = {"posts.json", "reports.json", "blocks.json"};
  for (int i = 0; i < 3; ++i) {
    if (!FileIO::writeAtomically(folder + "/" + names[i], files[i], 0600)) return 0;
  }
  checkShown(catalog, folder);
  const auto shown = catalog.visiblePosts();
  if (!shown.empty() && catalog.block(shown.back().creatorID)) {
    checkShown(catalog, folder);
    for (const auto& post : catalog.visiblePosts()) {
      fuzzing::require(post.creatorID != shown.back().creatorID, "a creator just blocked is still shown");
    }
  }
  return 0;
}
