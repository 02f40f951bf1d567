// uriparser, loaded on first use: only fetching a page parses URLs, and
// linking it cost every worker's start one more library to map and relocate.
#pragma once

#include <uriparser/Uri.h>

#include <expected>
#include <string>

namespace nurlo {

// Members carry the functions' own names, so call sites read as before.
struct UriparserLibrary {
  decltype(&::uriParseSingleUriExA) uriParseSingleUriExA;
  decltype(&::uriFreeUriMembersA) uriFreeUriMembersA;
  decltype(&::uriToStringCharsRequiredA) uriToStringCharsRequiredA;
  decltype(&::uriToStringA) uriToStringA;
  decltype(&::uriAddBaseUriA) uriAddBaseUriA;

  // The loaded table, or why the library could not be loaded; loads on the
  // first call, from any thread.
  static const std::expected<UriparserLibrary, std::string>& shared();
  // The loaded table; throws std::runtime_error with the reason otherwise.
  static const UriparserLibrary& require();
};

}  // namespace nurlo
