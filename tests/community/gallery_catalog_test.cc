/*
 * Drives a GalleryCatalog through its public calls and compares two views of the result: what
 * visiblePosts returns, and what the JSON files in the gallery folder hold. The fixture gives each
 * test a fresh folder, so a test starts with the built-in posts and no files. The views differ on
 * purpose: visiblePosts puts the newest first and leaves out blocked creators, while posts.json
 * keeps hidden posts and takes a new one at its end. Some tests plant a file by hand before
 * calling the catalog, to fix how unreadable contents are treated on reading and on the next
 * write.
 */
#include "community/gallery_catalog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "support/file_io.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

using kit::GalleryPost;
using kit::GalleryReportReason;

// Keeps the order of the posts, so comparing the result checks sorting as well as membership.
std::vector<std::string> ids(const std::vector<GalleryPost>& posts) {
  std::vector<std::string> list;
  for (const auto& post : posts) list.push_back(post.id);
  return list;
}

// Members are initialised in declaration order: folder is formed from temp, and catalog from
// folder. Moving catalog above either would hand it a string not yet built.
class GalleryCatalogTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
  std::string folder = temp.file("home/.nurlo/gallery");
  GalleryCatalog catalog{folder};
  kit::AccountSnapshot account{"ACCOUNT-1", "Al", "al@ex.com", std::chrono::system_clock::now()};

  std::string file(const std::string& name) const { return folder + "/" + name; }
  // The file must already exist and hold valid JSON. A malformed file makes parse throw, which
  // gtest reports as a failure of the running test.
  nlohmann::json stored(const std::string& name) const { return nlohmann::json::parse(*FileIO::read(file(name))); }
  std::vector<std::string> storedPostIDs() const {
    std::vector<std::string> list;
    for (const auto& post : stored("posts.json")) list.push_back(post["id"]);
    return list;
  }
};

// The order follows from the dates: seed-mail at 1710000000 seconds is later than seed-focus at
// 1700000000, so it comes first.
TEST_F(GalleryCatalogTest, AnEmptyFolderShowsTheBuiltInPostsNewestFirst) {
  auto posts = catalog.visiblePosts();
  ASSERT_EQ(ids(posts), (std::vector<std::string>{"seed-mail", "seed-focus"}));
  EXPECT_EQ(posts[0], (GalleryPost{"seed-mail", "creator-era", "Ivo Brandt", "Read the unread Mail badge",
                                   "Inspect Mail\u2019s dock tile and front window so an assistant can tell you whether "
                                   "anything new arrived, without sending mail.",
                                   std::chrono::system_clock::time_point(std::chrono::seconds(1710000000))}));
  EXPECT_EQ(posts[1], (GalleryPost{"seed-focus", "creator-noor", "Noor Halden", "Focus Safari on the docs tab",
                                   "Activate Safari, find the tab whose title contains Docs, and bring that window "
                                   "forward. No clicks on coordinates.",
                                   std::chrono::system_clock::time_point(std::chrono::seconds(1700000000))}));
  EXPECT_TRUE(FileIO::entryNames(folder).empty());  // reading writes nothing

  // The folder has to exist with owner-only access even though no file was written. The 0777 mask
  // drops the file type bits that st_mode also carries.
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(GalleryCatalogTest, APublishedPostComesFirstAndIsStoredWithEveryKnownPost) {
  // Spaces, tabs and line breaks around the title and body are trimmed, so the stored title is
  // "Morning routine" without its leading spaces and newline.
  auto post = catalog.publish("  Morning routine\n", "\tOpen Mail.\n", account);
  ASSERT_TRUE(post) << post.error().message;
  EXPECT_EQ(post->title, "Morning routine");
  EXPECT_EQ(post->body, "Open Mail.");
  EXPECT_EQ(post->creatorID, "ACCOUNT-1");
  EXPECT_EQ(post->creatorName, "Al");
  EXPECT_EQ(post->id.size(), 36u);

  auto posts = catalog.visiblePosts();
  EXPECT_EQ(ids(posts), (std::vector<std::string>{post->id, "seed-mail", "seed-focus"}));
  // Read back, the time is kept to the whole second.
  EXPECT_EQ(posts[0].createdAt, std::chrono::floor<std::chrono::seconds>(post->createdAt));

  auto list = storedPostIDs();
  // The first publish also writes the two built-in posts, which had no file until then: 2 + 1 = 3
  // entries.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.back(), post->id);  // a new post is written last
  const std::string text = *FileIO::read(file("posts.json"));
  // The raw text is searched because parsing would lose what is checked here: the order of the
  // keys and the absence of spaces between them.
  EXPECT_NE(text.find(R"({"id":"seed-focus","creatorID":"creator-noor","creatorName":"Noor Halden",)"
                      R"("title":"Focus Safari on the docs tab","body":"Activate Safari, )"),
            std::string::npos)
      << text;
  // 1700000000 seconds after the epoch is this UTC time. The closing brace inside the pattern also
  // pins createdAt as the last key of its record.
  EXPECT_NE(text.find(R"("createdAt":"2023-11-14T22:13:20Z"})"), std::string::npos) << text;
  // The curly apostrophe must stand in the file as its own bytes, not as a JSON escape sequence.
  EXPECT_NE(text.find("Mail\u2019s"), std::string::npos);

  struct stat info {};
  ASSERT_EQ(::stat(file("posts.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Empty text is accepted as a post; publish sets no minimum length.
  auto empty = catalog.publish("", "", account);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->title, "");
}

TEST_F(GalleryCatalogTest, BlocksHideCreatorsAndDeletionsKeepBuiltInPosts) {
  ASSERT_TRUE(catalog.block("creator-noor"));
  // Blocking the same creator again succeeds but adds no second entry, as the one-element array
  // below shows.
  ASSERT_TRUE(catalog.block("creator-noor"));
  EXPECT_EQ(stored("blocks.json"), nlohmann::json::array({"creator-noor"}));
  EXPECT_EQ(ids(catalog.visiblePosts()), (std::vector<std::string>{"seed-mail"}));

  // Removing the built-in posts' creator's posts cannot remove them, and a
  // deletion that removes nothing still writes every known post.
  ASSERT_TRUE(catalog.deletePosts("someone-without-posts"));
  EXPECT_EQ(storedPostIDs().size(), 2u);  // the hidden one is still stored
  // creator-era wrote seed-mail, yet the deletion succeeds and the post stays visible, because
  // built-in posts outlast a deletion by creator.
  ASSERT_TRUE(catalog.deletePosts("creator-era"));
  EXPECT_EQ(ids(catalog.visiblePosts()), (std::vector<std::string>{"seed-mail"}));

  auto mine = catalog.publish("Mine", "Body", account);
  ASSERT_TRUE(mine);
  ASSERT_TRUE(catalog.deletePosts("ACCOUNT-1"));
  EXPECT_EQ(ids(catalog.visiblePosts()), (std::vector<std::string>{"seed-mail"}));
  // The file is checked as well as the visible list, since a post could be hidden and still be
  // stored.
  auto list = storedPostIDs();
  EXPECT_EQ(std::count(list.begin(), list.end(), mine->id), 0);
}

TEST_F(GalleryCatalogTest, StoredPostsReplaceBuiltInOnesAndABadFileIsIgnoredWhole) {
  // The file names just one of the two built-in posts. Posts are merged by id: the stored
  // seed-focus takes the built-in one's place, and seed-mail, absent from the file, still shows.
  FileIO::writeAtomically(file("posts.json"),
                          R"([{"id":"seed-focus","creatorID":"creator-noor","creatorName":"Noor Halden",)"
                          R"("title":"Changed","body":"B","createdAt":"2023-11-14T22:13:20Z"}])");
  auto posts = catalog.visiblePosts();
  ASSERT_EQ(ids(posts), (std::vector<std::string>{"seed-mail", "seed-focus"}));
  EXPECT_EQ(posts[1].title, "Changed");

  // One record lacking "body" spoils the file: only the built-in posts show.
  const std::string broken = R"([{"id":"seed-focus","creatorID":"creator-noor","creatorName":"N",)"
                             R"("title":"Changed","createdAt":"2023-11-14T22:13:20Z"},)"
                             R"({"id":"P","creatorID":"c","creatorName":"C","title":"T","body":"B",)"
                             R"("createdAt":"2024-01-01T00:00:00Z"}])";
  FileIO::writeAtomically(file("posts.json"), broken);
  posts = catalog.visiblePosts();
  ASSERT_EQ(ids(posts), (std::vector<std::string>{"seed-mail", "seed-focus"}));
  // The built-in title is back and the complete record "P" is missing from the ids, so the file is
  // dropped as a whole rather than record by record.
  EXPECT_EQ(posts[1].title, "Focus Safari on the docs tab");

  // So does one dated beyond what a time point holds.
  FileIO::writeAtomically(file("posts.json"), R"([{"id":"P","creatorID":"c","creatorName":"C","title":"T",)"
                                              R"("body":"B","createdAt":"2263-01-01T00:00:00Z"}])");
  // A 64-bit count of nanoseconds from 1970 runs out in April 2262, so 2263 would overflow it. The
  // record must be refused, not wrapped round to some other date.
  EXPECT_EQ(ids(catalog.visiblePosts()), (std::vector<std::string>{"seed-mail", "seed-focus"}));
}

TEST_F(GalleryCatalogTest, ReportsAreStoredAsFiledAndHideNothing) {
  // The post id is not looked up: a report on an unknown post is stored like one on a known post.
  ASSERT_TRUE(catalog.report("no-such-post", GalleryReportReason::spam));
  ASSERT_TRUE(catalog.report("seed-mail", GalleryReportReason::illegal));
  auto reports = stored("reports.json");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]["postID"], "no-such-post");
  EXPECT_EQ(reports[0]["reason"], "spam");
  EXPECT_EQ(reports[1]["reason"], "illegal");
  // The time is that of the call, so its form is checked instead of its value.
  EXPECT_TRUE(reports[1]["at"].get<std::string>().ends_with("Z"));
  EXPECT_TRUE(FileIO::read(file("reports.json"))->starts_with(R"([{"postID":"no-such-post","reason":"spam","at":")"));
  EXPECT_EQ(ids(catalog.visiblePosts()), (std::vector<std::string>{"seed-mail", "seed-focus"}));
}

// Each row plants contents that are valid JSON but break the expected shape: a post without a
// body, a report whose time is no date, and a block list holding a number. A write must then
// succeed without losing the old bytes.
TEST_F(GalleryCatalogTest, AFileThatCannotBeReadIsMovedAsideBeforeItIsWritten) {
  struct Case {
    const char* name;
    const char* broken;
    std::function<bool(GalleryCatalog&)> write;
    // Counts what the new file holds, with nothing salvaged from the broken one. For posts that is
    // 2 built-in + 1 published = 3; reports and blocks begin again with 1.
    size_t entriesAfter;
  };
  const Case cases[] = {
      {"posts.json", R"([{"id":"P","creatorID":"c","creatorName":"C","title":"T","createdAt":"2024-01-01T00:00:00Z"}])",
       [&](GalleryCatalog& c) { return c.publish("T", "B", account).has_value(); }, 3},
      {"reports.json", R"([{"postID":"seed-mail","reason":"spam","at":"yesterday"}])",
       [](GalleryCatalog& c) { return c.report("seed-mail", GalleryReportReason::other).has_value(); }, 1},
      {"blocks.json", R"(["creator-noor",7])",
       [](GalleryCatalog& c) { return c.block("creator-era").has_value(); }, 1},
  };
  for (const auto& row : cases) {
    FileIO::writeAtomically(file(row.name), row.broken);
    ASSERT_TRUE(row.write(catalog)) << row.name;
    std::vector<std::string> aside;
    // The rows share one folder, so files set aside by earlier rows are still there; matching on
    // this row's own name keeps the count at one.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().starts_with(std::string(row.name) + ".corrupt-"))
        aside.push_back(entry.path().string());
    ASSERT_EQ(aside.size(), 1u) << row.name;
    EXPECT_EQ(*FileIO::read(aside[0]), row.broken) << row.name;
    EXPECT_EQ(stored(row.name).size(), row.entriesAfter) << row.name;
  }
  // A readable file is written over in place: nothing more is set aside.
  ASSERT_TRUE(catalog.block("creator-noor"));
  EXPECT_EQ(stored("blocks.json").size(), 2u);
  // Three live files and the three set aside by the loop.
  EXPECT_EQ(FileIO::entryNames(folder).size(), 6u);
}

// What is no regular file within the bound under a gallery file's name (a
// folder, an oversized file; the dashboard's test covers a pipe) reads as no
// file, and is set aside before the next write.
TEST_F(GalleryCatalogTest, AnythingButABoundedRegularFileReadsAsNone) {
  std::filesystem::create_directories(file("blocks.json"));
  // This local string hides the fixture's stored() for the rest of the test.
  const std::string stored = R"([{"id":"p1","creatorID":"c","creatorName":"C","title":"Big","body":"b",)"
                             R"("createdAt":"2030-01-01T00:00:00Z"}])";
  // The 8 MiB of spaces goes in before the closing bracket, so the text remains valid JSON and
  // only its size can rule it out. If it were read, "Big", dated 2030, would head the list.
  FileIO::writeAtomically(file("posts.json"), stored.substr(0, stored.size() - 1) + std::string(8 << 20, ' ') + "]");
  EXPECT_EQ(ids(catalog.visiblePosts()), (std::vector<std::string>{"seed-mail", "seed-focus"}));

  ASSERT_TRUE(catalog.block("creator-era"));
  ASSERT_TRUE(catalog.publish("Small", "body", account));
  // Blocking creator-era hides seed-mail, and "Big" went aside with its file, which leaves two.
  EXPECT_EQ(ids(catalog.visiblePosts()).size(), 2u) << "the new post and seed-focus";
  size_t aside = 0;
  for (const std::string& name : FileIO::entryNames(folder)) aside += name.find(".corrupt-") != std::string::npos;
  // One is the folder that stood at blocks.json, moved by block; the other is the oversized
  // posts.json, moved by publish.
  EXPECT_EQ(aside, 2u);
}

}  // namespace
}  // namespace nurlo
