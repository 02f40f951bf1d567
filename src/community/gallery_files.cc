/*
 * Translates between the gallery's records and their JSON text, with no file access of its own.
 * The three decoders share decodeList, which walks the array and applies a small per-element
 * function; the encoders build order-keeping JSON and print it compactly. Keys written by an
 * encoder must match those its decoder looks up, or the next read rejects the whole file.
 */
#include "community/gallery_files.h"

#include <nlohmann/json.hpp>

#include "support/iso8601.h"
#include "support/json_reader.h"
#include "support/json_text.h"

namespace nurlo::GalleryFiles {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The pointer refers into the object and lasts only as long as it does. Null means the key is
// absent or not a string; an empty string is a valid value.
const std::string* text(const Json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

std::optional<std::chrono::system_clock::time_point> date(const Json& object, const char* key) {
  const std::string* value = text(object, key);
  if (!value) return std::nullopt;
  auto parsed = Iso8601::parse(*value);
  if (!parsed) return std::nullopt;
  return std::chrono::system_clock::time_point(*parsed);
}

// Decodes every element of a JSON array, or none when the text is no array or
// any element does not decode.
template <typename T, typename Decode>
std::optional<std::vector<T>> decodeList(const std::string& bytes, Decode decode) {
  // Failed parsing becomes a discarded value, which is not an array, so the next test covers both
  // cases. The text [] passes and gives an empty list, which is distinct from none.
  Json document = JsonReader::read(bytes).value_or(nlohmann::json::value_t::discarded);
  if (!document.is_array()) return std::nullopt;
  std::vector<T> list;
  for (const auto& element : document) {
    std::optional<T> decoded = decode(element);
    if (!decoded) return std::nullopt;
    list.push_back(std::move(*decoded));
  }
  return list;
}

}  // namespace

std::optional<std::vector<kit::GalleryPost>> decodePosts(const std::string& bytes) {
  return decodeList<kit::GalleryPost>(bytes, [](const Json& object) -> std::optional<kit::GalleryPost> {
    if (!object.is_object()) return std::nullopt;
    const std::string* id = text(object, "id");
    const std::string* creatorID = text(object, "creatorID");
    const std::string* creatorName = text(object, "creatorName");
    const std::string* title = text(object, "title");
    const std::string* body = text(object, "body");
    auto createdAt = date(object, "createdAt");
    // All six are tested before any is dereferenced. Extra keys are ignored, and so are lost when
    // the list is encoded again.
    if (!id || !creatorID || !creatorName || !title || !body || !createdAt) return std::nullopt;
    return kit::GalleryPost{*id, *creatorID, *creatorName, *title, *body, *createdAt};
  });
}

std::string encodePosts(const std::vector<kit::GalleryPost>& posts) {
  // Starting from an explicit array makes an empty list print as [] and not null, which decodeList
  // would refuse. The ordered type keeps keys in the order assigned below.
  OrderedJson list = OrderedJson::array();
  for (const auto& post : posts) {
    OrderedJson object;
    object["id"] = post.id;
    object["creatorID"] = post.creatorID;
    object["creatorName"] = post.creatorName;
    object["title"] = post.title;
    object["body"] = post.body;
    object["createdAt"] = Iso8601::format(post.createdAt);
    list.push_back(std::move(object));
  }
  return JsonText::compact(list);
}

std::optional<std::vector<StoredReport>> decodeReports(const std::string& bytes) {
  return decodeList<StoredReport>(bytes, [](const Json& object) -> std::optional<StoredReport> {
    if (!object.is_object()) return std::nullopt;
    const std::string* postID = text(object, "postID");
    const std::string* reason = text(object, "reason");
    auto at = date(object, "at");
    if (!postID || !reason || !at) return std::nullopt;
    return StoredReport{*postID, *reason, *at};
  });
}

std::string encodeReports(const std::vector<StoredReport>& reports) {
  OrderedJson list = OrderedJson::array();
  for (const auto& report : reports) {
    OrderedJson object;
    object["postID"] = report.postID;
    object["reason"] = report.reason;
    object["at"] = Iso8601::format(report.at);
    list.push_back(std::move(object));
  }
  return JsonText::compact(list);
}

std::optional<std::vector<std::string>> decodeBlocks(const std::string& bytes) {
  return decodeList<std::string>(bytes, [](const Json& value) -> std::optional<std::string> {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
  });
}

std::string encodeBlocks(const std::vector<std::string>& creatorIDs) {
  // Parentheses matter: braces could select the initializer-list constructor and wrap the list in
  // another array.
  return JsonText::compact(OrderedJson(creatorIDs));
}

}  // namespace nurlo::GalleryFiles
