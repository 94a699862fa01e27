/*
 * Scans the history once and turns each page record into a row that later records of the same node
 * fill in. PageTable keeps row numbers per node in two maps: a chat moves the waiting pages from
 * the first to the second, and the chat's end writes its length into them. Records of one node
 * must therefore stand in time order. Rows are cut to `count` and formatted only after the scan.
 */
#include "door/history_report.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <vector>

namespace brellix {
namespace {

struct Record {
  std::string time;  // as written
  std::optional<std::time_t> when;
  std::string node;
  std::string event;
  std::string caller;
  std::string detail;
};

// Needs exactly six tab-separated fields; the fifth is not kept. A time that does not parse leaves
// `when` empty but keeps the record, so its page still gets a row.
std::optional<Record> ParseRecord(std::string_view line) {
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    fields.emplace_back(line.substr(at, tab - at));
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  if (fields.size() != 6) return std::nullopt;
  Record record{fields[0], std::nullopt, fields[1], fields[2], fields[3], fields[5]};
  std::tm parts = {};
  if (const char* end = strptime(fields[0].c_str(), "%Y-%m-%dT%H:%M:%S%z", &parts);
      end != nullptr && *end == '\0') {
    // Read before timegm, which may overwrite tm_gmtoff. 10:00:00+0100 has offset 3600 and becomes
    // 09:00:00 UTC, so times with different offsets can be subtracted.
    const long offset = parts.tm_gmtoff;
    record.when = timegm(&parts) - offset;
  }
  return record;
}

std::string Duration(std::time_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

struct PageRow {
  Record page;
  std::string answered = "no";
  std::string chat = "-";
  bool open = true;  // no chat has answered it yet
};

}  // namespace

std::string PageTable(std::string_view history, std::size_t count) {
  std::vector<PageRow> rows;
  std::map<std::string, std::vector<std::size_t>> unanswered;  // by node, this call's pages
  std::map<std::string, std::vector<std::size_t>> in_chat;     // by node, pages the chat answers
  for (std::size_t at = 0; at < history.size();) {
    const std::size_t end = history.find('\n', at);
    const auto record = ParseRecord(history.substr(at, end - at));
    at = end == std::string_view::npos ? history.size() : end + 1;
    if (!record) continue;
    const std::string& node = record->node;
    if (record->event == "call") {
      // Drops pages left by a call that logged no end, so a chat cannot answer an earlier caller.
      unanswered[node].clear();
      in_chat[node].clear();
    } else if (record->event == "page") {
      rows.push_back({*record});
      // Row numbers stay valid when `rows` grows; pointers would not.
      unanswered[node].push_back(rows.size() - 1);
    } else if (record->event == "chat") {
      for (std::size_t i : unanswered[node]) {
        const Record& page = rows[i].page;
        rows[i].answered = page.when && record->when ? Duration(*record->when - *page.when) : "?";
        rows[i].chat = "...";
      }
      in_chat[node] = std::move(unanswered[node]);
      // A moved-from vector has no guaranteed content, so it is emptied explicitly.
      unanswered[node].clear();
    } else if (record->event == "chat-end") {
      for (std::size_t i : in_chat[node]) {
        char* stop = nullptr;
        const long long seconds = std::strtoll(record->detail.c_str(), &stop, 10);
        // The whole detail must be a number. An empty one is tested apart, because strtoll stops
        // at its end too.
        rows[i].chat = stop != nullptr && *stop == '\0' && !record->detail.empty()
                           ? Duration(static_cast<std::time_t>(seconds))
                           : "?";
      }
      in_chat[node].clear();
    } else if (record->event == "end") {
      unanswered[node].clear();
      in_chat[node].clear();
    }
  }

  std::string table =
      "TIME                 NODE  CALLER                    ANSWER  ANSWERED  CHAT\n";
  // With 4 rows and a count of 1 this gives 3; the comparison keeps the unsigned subtraction from
  // wrapping when there are fewer rows.
  const std::size_t first = rows.size() > count ? rows.size() - count : 0;
  for (std::size_t i = first; i < rows.size(); ++i) {
    const PageRow& row = rows[i];
    std::string time = row.page.time.substr(0, 19);
    if (time.size() > 10 && time[10] == 'T') time[10] = ' ';
    char line[256];
    std::snprintf(line, sizeof line, "%-19.19s  %4.4s  %-24.24s  %-6.6s  %-8.8s  %s\n",
                  time.c_str(), row.page.node.c_str(), row.page.caller.c_str(),
                  row.page.detail.c_str(), row.answered.c_str(), row.chat.c_str());
    table += line;
  }
  if (rows.empty()) table += "(no pages yet)\n";
  return table;
}

}  // namespace brellix
