/*
 * Checks the built-in file table through FindStaticFile alone, with no server running. The tests
 * cover which paths exist and which are public, which near misses must fail, and what the page and
 * script texts may hold. The last ties a number in the script to kMaxPageMessage.
 */
#include "web/static_files.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "web/page_message.h"

namespace brellix {
namespace {

TEST(StaticFiles, TheTableHoldsThePageAndOnlyTheLoginFilesArePublic) {
  struct Expected {
    const char* path;
    const char* type_start;
    bool is_public;
  };
  for (const Expected& e :
       {Expected{"/", "text/html", false}, Expected{"/app.js", "text/javascript", false},
        Expected{"/login", "text/html", true}, Expected{"/login.js", "text/javascript", true},
        Expected{"/style.css", "text/css", true}, Expected{"/sw.js", "text/javascript", false}}) {
    const StaticFile* file = FindStaticFile(e.path);
    // ASSERT rather than EXPECT: on nullptr it leaves the test before the lines below dereference
    // the pointer.
    ASSERT_NE(file, nullptr) << e.path;
    EXPECT_TRUE(file->content_type.starts_with(e.type_start)) << e.path;
    EXPECT_EQ(file->is_public, e.is_public) << e.path;
    EXPECT_FALSE(file->body.empty()) << e.path;
  }
}

TEST(StaticFiles, NoOtherPathNamesAFile) {
  // The lookup knows nothing of queries, so "/app.js?x" misses; Server::Handle cuts the target at
  // '?' before it asks.
  for (const char* path : {"", "/index.html", "/../../etc/passwd", "/%2e%2e/", "//app.js",
                           "/app.js/", "/APP.JS", "/app.js?x", "/./app.js", "/login/",
                           "/web/site/app.js", "/etc/passwd", "app.js", "/app.js%00"}) {
    EXPECT_EQ(FindStaticFile(path), nullptr) << path;
  }
}

TEST(StaticFiles, ThePageHasNoInlineScriptAndLoadsOnlyItsOwnFiles) {
  for (const char* path : {"/", "/login"}) {
    const std::string html(FindStaticFile(path)->body);
    // Only the bare tag is sought: one that names its file begins "<script " and passes.
    EXPECT_EQ(html.find("<script>"), std::string::npos) << path;
    EXPECT_FALSE(std::regex_search(html, std::regex(" on[a-z]+=")))
        << path << ": no inline handler";
    EXPECT_EQ(html.find("style="), std::string::npos) << path;
    EXPECT_EQ(html.find("://"), std::string::npos) << path << ": nothing from elsewhere";
  }
  const std::string script(FindStaticFile("/app.js")->body);
  EXPECT_EQ(script.find("innerHTML"), std::string::npos) << "text is shown as text";
}

// The page cuts a chat line or a paste into messages the console takes whole: its limit is the
// console's own, in bytes.
TEST(StaticFiles, ThePageSplitsMessagesAtTheConsolesOwnLimit) {
  const std::string script(FindStaticFile("/app.js")->body);
  // The closing ";" pins the whole number: were the limit 100, a script saying 1000 would not
  // match.
  EXPECT_NE(script.find("const MAX_MESSAGE_BYTES = " + std::to_string(kMaxPageMessage) + ";"),
            std::string::npos);
}

}  // namespace
}  // namespace brellix
