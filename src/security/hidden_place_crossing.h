// What a copy or move carries across the edge of the home folder's hidden
// places. Inside the home folder a copy keeps them hidden: a folder's ".env"
// lands as another ".env" there, asked about when read. Carried out of the
// home folder (to an allowed folder elsewhere, or into a folder the
// configuration opens), the same file would be read unasked; brought in from
// elsewhere, a ".git/hooks/pre-commit" would be run by git unasked. Such a
// call is asked as a read of the hidden place, or as a write there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "security/hidden_home_place.h"

namespace nurlo {

enum class HiddenCrossing {
  none,
  out,  // a hidden place of the home folder would be carried out of it
  in,   // a name beginning with "." would become a hidden place of it
};

class HiddenPlaceCrossing {
 public:
  // The reasons a question gives, in the voice of the hidden place's own.
  static constexpr std::string_view kOutReason =
      "a hidden place in your home folder that this would carry out of it: settings and keys live there";
  static constexpr std::string_view kInReason =
      "names beginning with \".\" brought into your home folder: shells, editors and git run or load what they "
      "find there";

  // The item's canonical place and the one it is carried to.
  HiddenPlaceCrossing(std::string from, std::string to, const std::vector<std::string>& allowedRoots,
                      bool ignoringCase);

  // Whether any entry the item could hold may cross: false when every entry
  // would stay as hidden, or as open, as it is, whatever the item holds.
  bool possible() const { return possible_; }
  // Whether either end is itself a hidden place of the home folder, which a
  // call naming it is asked about as such.
  bool namesHiddenPlace() const { return namesHidden_; }

  // How the entry at the relative place ("" for the item itself, "a/.env"
  // below it) crosses.
  HiddenCrossing of(std::string_view relative) const;

  // The entry's path where it is, and where it would land.
  std::string from(std::string_view relative) const { return joined(from_, relative); }
  std::string to(std::string_view relative) const { return joined(to_, relative); }

  // What a look through an item found.
  struct Found {
    HiddenCrossing way = HiddenCrossing::none;
    std::string relative;  // the place of what crosses
    // Why the look stopped before it saw all the item holds (a FileTree
    // code or an errno value), 0 when it saw everything. What it did not see
    // may hold anything, so `way` then says how that would cross.
    int stopped = 0;
  };

  // The first crossing of the item held in the open folder under the name,
  // walking all it holds; none when nothing crosses, or when nothing is
  // there to carry.
  Found firstIn(int folder, const std::string& name) const;

 private:
  static std::string joined(const std::string& base, std::string_view relative);
  bool closed(const std::string& path) const;

  std::string from_;
  std::string to_;
  HiddenHomePlace::Forms forms_;
  bool ignoringCase_;
  bool possible_ = true;
  bool namesHidden_ = false;
  // How an entry no look saw could cross: into the home folder's hidden
  // places when only the new place hides names beginning with ".", else out.
  HiddenCrossing unseen_ = HiddenCrossing::out;
};

}  // namespace nurlo
