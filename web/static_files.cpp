/*
 * Finds a built-in web file by comparing the request's path with the six table entries in turn,
 * the first equal one winning.
 */
#include "web/static_files.h"

#include <array>

#include "web/site_files.h"

namespace brellix {

const StaticFile* FindStaticFile(std::string_view path) {
  static const std::array<StaticFile, 6> kTable = {{
      {"/", "text/html; charset=utf-8", site::kIndexHtml, false},
      {"/app.js", "text/javascript; charset=utf-8", site::kAppJs, false},
      {"/login", "text/html; charset=utf-8", site::kLoginHtml, true},
      {"/login.js", "text/javascript; charset=utf-8", site::kLoginJs, true},
      {"/style.css", "text/css; charset=utf-8", site::kStyleCss, true},
      {"/sw.js", "text/javascript; charset=utf-8", site::kSwJs, false},
  }};
  for (const StaticFile& file : kTable) {
    // The table is static, so this pointer stays valid after the return; the caller must not free
    // it.
    if (file.path == path) return &file;
  }
  return nullptr;
}

}  // namespace brellix
