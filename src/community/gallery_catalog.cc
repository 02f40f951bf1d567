/*
 * Merges built-in sample posts with those stored on disk and records posts, reports and blocks as
 * JSON files in one folder. A change reads the current file, builds the complete new list in
 * memory and hands it to write, which replaces the whole file. Reading and decoding failures both
 * turn into an empty list on the way in, so write checks the old file again with the matching
 * decoder before replacing it. The layouts come from GalleryFiles; the object itself holds just
 * the folder and the random source.
 */
#include "community/gallery_catalog.h"

#include <algorithm>
#include <map>

#include "community/gallery_files.h"
#include "support/file_io.h"
#include "support/private_tree.h"
#include "support/unicode_text.h"
#include "support/unreadable_file.h"
#include "support/user_paths.h"

namespace nurlo {
namespace {

constexpr const char* kPosts = "posts.json";
constexpr const char* kReports = "reports.json";
constexpr const char* kBlocks = "blocks.json";
// Read at every refresh of the dashboard, on its main thread: a bound on
// what is read there, far above what publishing on one machine makes.
constexpr size_t kMostFileBytes = 8 << 20;

std::chrono::system_clock::time_point unixTime(int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// These reduce each decoder to a yes or no, giving write one plain function pointer type for three
// different result types. Each must stay paired with its own file name, or a good file would count
// as unreadable.
bool postsDecode(const std::string& bytes) { return GalleryFiles::decodePosts(bytes).has_value(); }
bool reportsDecode(const std::string& bytes) { return GalleryFiles::decodeReports(bytes).has_value(); }
bool blocksDecode(const std::string& bytes) { return GalleryFiles::decodeBlocks(bytes).has_value(); }

}  // namespace

GalleryCatalog::GalleryCatalog() : GalleryCatalog(UserPaths::supportDirectory() + "/gallery") {}

GalleryCatalog::GalleryCatalog(std::string directory, SecureRandom::Source random)
    : directory_(std::move(directory)), random_(std::move(random)) {
  // Permissions are tightened only once the folder is known to exist. A failure here is not
  // reported by the constructor.
  if (FileIO::ensureDirectory(directory_)) PrivateTree::tighten(directory_);
}

const std::vector<kit::GalleryPost>& GalleryCatalog::seed() {
  // Built once, on the first call, and then shared by reference, so callers copy from it. The
  // second post is 10,000,000 seconds younger than the first, which puts it ahead in visiblePosts.
  static const std::vector<kit::GalleryPost> posts{
      {"seed-focus", "creator-noor", "Noor Halden", "Focus Safari on the docs tab",
       "Activate Safari, find the tab whose title contains Docs, and bring that window forward. No clicks on "
       "coordinates.",
       unixTime(1'700'000'000)},
      {"seed-mail", "creator-era", "Ivo Brandt", "Read the unread Mail badge",
       "Inspect Mail\xE2\x80\x99s dock tile and front window so an assistant can tell you whether anything new "
       "arrived, without sending mail.",
       unixTime(1'710'000'000)},
  };
  return posts;
}

std::vector<kit::GalleryPost> GalleryCatalog::allPosts() const {
  // Keyed by id so that a stored post replaces a built-in one of the same id,
  // and a later stored record an earlier one.
  std::map<std::string, kit::GalleryPost> byID;
  for (const auto& post : seed()) byID.insert_or_assign(post.id, post);
  // A missing, oversized or undecodable file skips the merge and leaves the built-in posts alone.
  if (auto bytes = read(kPosts))
    if (auto stored = GalleryFiles::decodePosts(*bytes))
      for (auto& post : *stored) byID.insert_or_assign(post.id, std::move(post));
  std::vector<kit::GalleryPost> posts;
  // Moving out is fine because the map is dropped right after. The result is ordered by id, not by
  // date.
  for (auto& [id, post] : byID) posts.push_back(std::move(post));
  return posts;
}

std::vector<kit::GalleryPost> GalleryCatalog::visiblePosts() const {
  std::vector<std::string> blocked;
  // The fallback is the still empty list, so a file that does not decode counts as no blocks.
  if (auto bytes = read(kBlocks)) blocked = GalleryFiles::decodeBlocks(*bytes).value_or(blocked);
  std::vector<kit::GalleryPost> posts = allPosts();
  std::erase_if(posts, [&](const kit::GalleryPost& post) {
    return std::find(blocked.begin(), blocked.end(), post.creatorID) != blocked.end();
  });
  // Posts with equal times keep the id order of allPosts, so the display order does not change
  // between refreshes.
  std::stable_sort(posts.begin(), posts.end(), [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });
  return posts;
}

std::optional<std::string> GalleryCatalog::read(const std::string& name) const {
  // Only a regular file: a pipe under the name would hold the refresh.
  return FileIO::readRegular(path(name), kMostFileBytes);
}

std::expected<void, FileFailure> GalleryCatalog::write(const std::string& name, const std::string& contents,
                                                       bool (*decodes)(const std::string&)) const {
  // Checked before the old file is touched, so a refusal leaves it in place. The limit is the one
  // read uses: exactly 8,388,608 bytes pass, one more is refused.
  if (contents.size() > kMostFileBytes)
    return std::unexpected(FileFailure{"The gallery file \xE2\x80\x9C" + name +
                                       "\xE2\x80\x9D would grow past 8 MiB, so nothing was saved. Delete posts or "
                                       "blocks you no longer need first."});
  // Each operation reads an unreadable file as empty and writes what it built
  // from that; the old file is kept aside so no post, report or block is lost.
  if (!UnreadableFile::setAside(path(name), decodes, kMostFileBytes))
    return std::unexpected(FileFailure{"The file \xE2\x80\x9C" + name + "\xE2\x80\x9D in the folder \xE2\x80\x9C" +
                                       directory_ +
                                       "\xE2\x80\x9D can\xE2\x80\x99t be read and couldn\xE2\x80\x99t be moved aside, "
                                       "so it was left as it is."});
  // Must come after the set-aside step, since this replaces whatever still stands under the name.
  if (!FileIO::writeAtomically(path(name), contents))
    return std::unexpected(FileFailure{"The file \xE2\x80\x9C" + name +
                                       "\xE2\x80\x9D couldn\xE2\x80\x99t be saved in the folder \xE2\x80\x9C" +
                                       directory_ + "\xE2\x80\x9D."});
  return {};
}

std::expected<void, FileFailure> GalleryCatalog::persist(const std::vector<kit::GalleryPost>& posts) const {
  // The posts given here come from allPosts, so built-in ones are stored as well; the merge by id
  // keeps them from showing twice.
  return write(kPosts, GalleryFiles::encodePosts(posts), postsDecode);
}

std::expected<kit::GalleryPost, FileFailure> GalleryCatalog::publish(std::string_view title, std::string_view body,
                                                                     const kit::AccountSnapshot& account) {
  // Drawn before any file is read or written, so a failed generator changes nothing.
  auto id = SecureRandom::uuid(random_);
  if (!id) return std::unexpected(FileFailure{"The secure random number generator failed, so nothing was published."});
  kit::GalleryPost post{*id,
                        account.id,
                        account.displayName,
                        UnicodeText::trimmed(title),
                        UnicodeText::trimmed(body),
                        std::chrono::system_clock::now()};
  std::vector<kit::GalleryPost> posts = allPosts();
  // Copied rather than moved, because the same post is returned after the save.
  posts.push_back(post);
  if (auto written = persist(posts); !written) return std::unexpected(written.error());
  return post;
}

std::expected<void, FileFailure> GalleryCatalog::report(std::string_view postID, kit::GalleryReportReason reason) {
  std::vector<GalleryFiles::StoredReport> reports;
  if (auto bytes = read(kReports)) reports = GalleryFiles::decodeReports(*bytes).value_or(reports);
  // Appended without a search for earlier reports: reporting one post twice stores two records.
  reports.push_back({std::string(postID), std::string(kit::toString(reason)), std::chrono::system_clock::now()});
  return write(kReports, GalleryFiles::encodeReports(reports), reportsDecode);
}

std::expected<void, FileFailure> GalleryCatalog::block(std::string_view creatorID) {
  std::vector<std::string> blocked;
  if (auto bytes = read(kBlocks)) blocked = GalleryFiles::decodeBlocks(*bytes).value_or(blocked);
  std::vector<std::string> unique;
  // Also cleans duplicates already in the file, keeping the first of each. Stored a, b, a with b
  // blocked again is written back as a, b.
  for (auto& id : blocked)
    if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(std::move(id));
  if (std::find(unique.begin(), unique.end(), creatorID) == unique.end()) unique.emplace_back(creatorID);
  return write(kBlocks, GalleryFiles::encodeBlocks(unique), blocksDecode);
}

std::expected<void, FileFailure> GalleryCatalog::deletePosts(std::string_view creatorID) {
  std::vector<kit::GalleryPost> posts = allPosts();
  // Built-in posts by this creator leave the file too, but allPosts adds them again from seed on
  // the next read.
  std::erase_if(posts, [&](const kit::GalleryPost& post) { return post.creatorID == creatorID; });
  return persist(posts);
}

}  // namespace nurlo
