// Putting what the file tools make or move in its place, so that nothing
// ends at or below a protected path whatever other calls do meanwhile, in
// this process or in another worker sharing the home folder.
//
// The folder a path was judged by is held open. What a call makes is built
// inside that folder under a building name, which no file call may reach,
// and put in place with one rename; an item moved is renamed straight there.
// Then the held folder must still be the one its path leads to, and nothing
// the item holds may lie at or below a protected path, or the item is taken
// back. Every call judges after its own rename, so of two racing calls the
// later one sees what both did. File calls whose places meet take turns
// (PlaceClaim), so what this guards against most is a folder moved by
// something outside those turns.
#pragma once

#include <sys/types.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "security/mcp_tool_error.h"
#include "support/file_tree.h"
#include "support/folder_handle.h"

namespace nurlo::FilePlacement {

// A code beside errno values and FileTree's own: a folder on the way was
// moved while the call ran.
inline constexpr int kMovedAway = FileTree::kTooDeep + 16;

// A sentence for an errno value, a FileTree code or kMovedAway.
std::string errorText(int error);

// ".nurlo-tmp-" and 16 random hexadecimal digits.
std::string buildingName();
// Whether a step of the path is a building name, in any letter case (a
// volume that ignores case reaches it by any spelling).
bool passesThroughBuilding(const std::string& path);

// A folder held open together with the canonical path it was judged by.
class HeldFolder {
 public:
  // The errno value when a step is missing, not a folder or a link.
  static std::expected<HeldFolder, int> open(const std::string& canonicalPath);
  // As open, making the missing folders with the mode (less the umask): the
  // missing part is built under a building name inside the nearest existing
  // folder and put in place with one rename.
  static std::expected<HeldFolder, int> openCreating(const std::string& canonicalPath, mode_t mode = 0777);

  int fd() const { return handle_.fd(); }
  const std::string& path() const { return path_; }
  std::string pathOf(const std::string& name) const;
  // Whether the path still leads to this very folder.
  bool inPlace() const;

 private:
  HeldFolder(FolderHandle handle, std::string path, dev_t device, ino_t inode)
      : handle_(std::move(handle)), path_(std::move(path)), device_(device), inode_(inode) {}

  FolderHandle handle_;
  std::string path_;
  dev_t device_;
  ino_t inode_;
};

// How putting something in place ended.
struct Placement {
  int error = 0;                        // an errno value, a FileTree code or kMovedAway
  std::optional<MCPToolError> refusal;  // it would lie at or below a protected path
  std::string note;                     // where an item that could not go back was set aside

  bool placed() const { return error == 0 && !refusal; }
};

// Whether the item holds an entry at the relative place ("" for the item
// itself, "fish/config.fish" below a folder). A symbolic link met on the way
// holds whatever it may come to lead to.
bool carries(int folder, const std::string& name, const std::string& relative);

// Copies the item into the folder under the name, which must be free.
Placement copy(int fromFolder, const std::string& fromName, const HeldFolder& to, const std::string& toName,
               const FileTree::CopyCheck& check = {});

// Why an item, held in the open folder under the name, may not be carried.
using ItemCheck = std::function<std::optional<MCPToolError>(int folder, const std::string& name)>;

// Moves the item without replacing; across file systems a copy is put in
// place and then the original removed. An item that may not stay is put
// back where it was. `judge` looks at the whole item before a rename and
// again at what the rename brought, as `check` looks at each entry a copy
// carries.
Placement move(const HeldFolder& from, const std::string& fromName, const HeldFolder& to, const std::string& toName,
               const FileTree::CopyCheck& check = {}, const ItemCheck& judge = {});

// Puts the file the caller wrote, open as `file` under the temporary name in
// the folder, in place under the name, replacing what is there only when
// `replacing`. What the caller wrote is not left at the temporary name.
Placement putFile(const HeldFolder& folder, int file, const std::string& temporary, const std::string& name,
                  bool replacing);

}  // namespace nurlo::FilePlacement
