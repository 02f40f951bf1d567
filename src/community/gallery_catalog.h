// The gallery of published workflows on this machine, kept in ~/.nurlo/gallery:
// two built-in sample posts, the posts published here (posts.json), the
// reports filed against posts (reports.json) and the blocked creators
// (blocks.json). Nothing is cached: every operation reads what it needs. Not
// synchronised: the application's one catalogue is used from the main thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "community/file_failure.h"
#include "community/secure_random.h"
#include "kit/account_snapshot.h"
#include "kit/gallery_post.h"
#include "kit/gallery_report_reason.h"

namespace nurlo {

class GalleryCatalog {
 public:
  // Over ~/.nurlo/gallery.
  GalleryCatalog();
  // Creates the folder (0700) when it is missing; reads nothing.
  explicit GalleryCatalog(std::string directory, SecureRandom::Source random = SecureRandom::system);

  // The built-in posts: "seed-focus", then "seed-mail".
  static const std::vector<kit::GalleryPost>& seed();

  // Every post whose creator is not blocked, newest first. A stored post with
  // a built-in post's id shows in its place.
  std::vector<kit::GalleryPost> visiblePosts() const;

  // Stores a post under the account with the title and body trimmed, and
  // answers it.
  std::expected<kit::GalleryPost, FileFailure> publish(std::string_view title, std::string_view body,
                                                       const kit::AccountSnapshot& account);

  // Files a report; the id is not looked up and the post stays visible.
  std::expected<void, FileFailure> report(std::string_view postID, kit::GalleryReportReason reason);

  // Hides the creator's posts from now on.
  std::expected<void, FileFailure> block(std::string_view creatorID);

  // Removes the creator's stored posts; built-in posts stay in the gallery.
  std::expected<void, FileFailure> deletePosts(std::string_view creatorID);

 private:
  std::vector<kit::GalleryPost> allPosts() const;
  std::expected<void, FileFailure> persist(const std::vector<kit::GalleryPost>& posts) const;
  // The file's bytes when it is a regular file within the size bound.
  std::optional<std::string> read(const std::string& name) const;
  std::expected<void, FileFailure> write(const std::string& name, const std::string& contents,
                                         bool (*decodes)(const std::string&)) const;
  std::string path(const std::string& name) const { return directory_ + "/" + name; }

  std::string directory_;
  SecureRandom::Source random_;
};

}  // namespace nurlo
