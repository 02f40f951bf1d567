// A count of places shared out among the clients that hold them: a client
// may take one while the whole has room, and, once it is taken, while it
// holds less than its even share, up to a harder bound. So a client that
// holds many cannot keep one that holds few from its share, and what all
// hold stays within the harder bound. Where every client must be able to
// take one, a client that holds none takes one past that bound as well, so
// what all hold stays within the harder bound and one place for each other
// client. Places may also be held under no client (the empty name) by those
// that can't say whose they are: they take one only while the whole has
// room, and count among no client's holders.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace nurlo {

class ClientShares {
 public:
  // `whole` places, and at most `most` (no fewer than `whole`) taken at once;
  // with `oneForEach`, and one more for each client that holds none.
  ClientShares(size_t whole, size_t most, bool oneForEach = false)
      : whole_(whole), most_(most < whole ? whole : most), oneForEach_(oneForEach) {}

  // Takes a place for `client` when it may, and says whether it did.
  bool take(const std::string& client);
  // Counts a place for `client` whatever its share: it was taken within the
  // bounds before and is only held again now.
  void takeAgain(const std::string& client);
  // `client` gives back `count` of the places it holds (at most those).
  void give(const std::string& client, size_t count = 1);
  // `count` of the places `from` holds (at most those) are `to`'s now,
  // whatever its share: they were taken already.
  void move(const std::string& from, const std::string& to, size_t count);
  // `count` of the places held under no client (at most those) are
  // `client`'s now, found to be its own once taken. Those that take it past
  // its even share stand beside the harder bound, not within it, until it
  // gives places back: while they were nobody's it took more as itself,
  // below its share as it seemed, and they would otherwise fill the room
  // kept for clients below theirs.
  void claim(const std::string& client, size_t count);

  size_t used() const { return used_; }
  size_t heldBy(const std::string& client) const;
  // Clients that hold a place.
  size_t holders() const { return held_.size() - held_.count(std::string()); }
  size_t whole() const { return whole_; }
  size_t most() const { return most_; }
  // The even share of the whole that `client` has, among the clients that
  // hold a place and itself.
  size_t shareOf(const std::string& client) const;

 private:
  const size_t whole_;
  const size_t most_;
  const bool oneForEach_;
  size_t used_ = 0;
  std::map<std::string, size_t> held_;  // only clients that hold some
  // Places claimed past their client's share (see claim()), by client.
  std::map<std::string, size_t> beside_;
  size_t besideTotal_ = 0;
};

}  // namespace nurlo
