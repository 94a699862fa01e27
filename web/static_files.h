// The console's web page: a fixed table of files built into the program.
//
// FindStaticFile looks a request's path (without its query) up in the table by exact match and
// gives the file, or nullptr: no path from a request ever reaches the file system, so "..",
// "%2e%2e", doubled slashes and the like simply name no file. A file is public when the login
// form needs it (the form, its script, the style sheet); every other file needs a session.
#pragma once

#include <string_view>

namespace brellix {

struct StaticFile {
  std::string_view path;
  std::string_view content_type;
  std::string_view body;
  bool is_public = false;
};

const StaticFile* FindStaticFile(std::string_view path);

}  // namespace brellix
