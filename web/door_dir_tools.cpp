#include "web/door_dir_tools.h"

#include <string_view>

#include "console/console_protocol.h"
#include "door/call_history.h"
#include "door/history_report.h"
#include "door/item_files.h"
#include "pageswitch/page_switch.h"
#include "pageswitch/page_switch_texts.h"
#include "platform/door_dir_file.h"
#include "platform/program_end.h"
#include "platform/screen.h"

namespace brellix {
namespace {

// The switch's own report goes nowhere: the page says what happened.
class QuietScreen : public Screen {
 public:
  void Print(std::string_view) override {}
  void PrintLine(std::string_view) override {}
  void SetColor(int) override {}
  void Clear() override {}
};

// Files under `dir`: the switch and the item reader name PAGE.DAT alone, as in the door's
// current directory; the server runs anywhere.
class FilesIn : public Files {
 public:
  FilesIn(Files& files, std::string dir) : files_(files), dir_(std::move(dir)) {}
  std::unique_ptr<ByteReader> OpenRead(const std::string& path) override {
    return files_.OpenRead(In(path));
  }
  void Replace(const std::string& path, std::string_view bytes) override {
    files_.Replace(In(path), bytes);
  }
  std::unique_ptr<FileLock> LockForUpdate(const std::string& path) override {
    return files_.LockForUpdate(In(path));
  }

 private:
  std::string In(const std::string& path) const { return dir_ + "/" + path; }
  Files& files_;
  std::string dir_;
};

std::string Sentence(const RunTimeFailure& failure) {
  return SafeText(failure.file) + ": " + SafeText(failure.reason);
}

}  // namespace

bool SwitchPagingIn(Files& files, const std::string& dir, bool on, std::string& error) {
  FilesIn in(files, dir);
  QuietScreen screen;
  try {
    SwitchPaging(screen, in, on ? kBellUpTexts : kBellDownTexts);
    return true;
  } catch (const RunTimeFailure& failure) {
    error =
        "paging could not be switched " + std::string(on ? "on" : "off") + ": " + Sentence(failure);
  } catch (const ProgramEnd&) {
    error = "paging could not be switched";
  }
  return false;
}

std::optional<bool> PagingIn(Files& files, const std::string& dir, std::string& error) {
  FilesIn in(files, dir);
  try {
    return ReadItems(in, "page.dat", 1).at(0) == "YES";
  } catch (const RunTimeFailure& failure) {
    error = "cannot read the page state: " + Sentence(failure);
  } catch (const ProgramEnd&) {
    error = "cannot read the page state";
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> HistoryRows(const std::string& dir, std::size_t count,
                                                    std::string& error) {
  const std::string path = dir + "/" + kHistoryName;
  bool missing = false;
  std::string reason;
  PageTableReader pages(count);
  const bool read = ReadInPieces(
      path,
      [&](std::string_view piece) {
        pages.Add(piece);
        return true;
      },
      missing, reason);
  if (!read && !missing) {
    error = SafeText(path) + ": " + SafeText(reason);
    return std::nullopt;
  }
  std::vector<std::string> rows;
  const std::string table = pages.Table();
  std::string_view rest = table;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    rows.push_back(SafeText(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return rows;
}

std::optional<std::map<int, CallStart>> CallStarts(const std::string& dir, std::string& error) {
  const std::string path = dir + "/" + kHistoryName;
  std::map<int, CallStart> calls;
  std::string partial;
  auto line = [&](std::string_view record) {
    std::string_view fields[6];
    for (int i = 0; i < 6; ++i) {
      const std::size_t tab = i < 5 ? record.find('\t') : std::string_view::npos;
      if (i < 5 && tab == std::string_view::npos) return;
      fields[i] = record.substr(0, tab);
      record = tab == std::string_view::npos ? std::string_view() : record.substr(tab + 1);
    }
    if (fields[2] != "call") return;
    int node = 0;
    for (char c : fields[1]) {
      if (c < '0' || c > '9' || node > 999) return;
      node = node * 10 + (c - '0');
    }
    std::string time(fields[0]);
    // "+0100" -> "+01:00"
    if (time.size() == 24 && (time[19] == '+' || time[19] == '-')) time.insert(22, ":");
    calls[node] = {SafeText(time), SafeText(FieldText(fields[3])), SafeText(FieldText(fields[4]))};
  };
  bool missing = false;
  std::string reason;
  const bool read = ReadInPieces(
      path,
      [&](std::string_view piece) {
        partial += piece;
        std::size_t start = 0;
        for (std::size_t end; (end = partial.find('\n', start)) != std::string::npos;
             start = end + 1) {
          line(std::string_view(partial).substr(start, end - start));
        }
        partial.erase(0, start);
        if (partial.size() > 65536) partial.clear();  // no record is that long
        return true;
      },
      missing, reason);
  if (!read && !missing) {
    error = SafeText(path) + ": " + SafeText(reason);
    return std::nullopt;
  }
  return calls;
}

}  // namespace brellix
