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

}  // namespace brellix
