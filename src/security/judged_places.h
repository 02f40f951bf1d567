// What policy judged a file call by, handed to the tool: a call that reads a
// file's content or changes anything reaches a hidden place of the home
// folder only at one of these places, and carries hidden places across the
// home folder's edge only when it was judged as one that does. The user was
// asked about those, not about where a link changed since may lead, or what
// a folder came to hold after it was looked at.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace nurlo {

struct JudgedPlaces {
  JudgedPlaces() = default;
  JudgedPlaces(std::initializer_list<std::string> places) : places(places) {}
  JudgedPlaces(std::vector<std::string> places, bool carrying) : places(std::move(places)), carrying(carrying) {}

  // The canonical places the call's paths named.
  std::vector<std::string> places;
  // Judged as a copy or move that carries a hidden place of the home folder
  // out of it, or names beginning with "." into it: asked, or answered by the
  // mode or a grant.
  bool carrying = false;

  bool operator==(const JudgedPlaces&) const = default;
};

}  // namespace nurlo
