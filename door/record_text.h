// Text for the files the door keeps for the SysOp (the page history, the kept chats): what came
// from outside made one safe line, and local times.
//
// RecordText gives `text` with every byte below 32 and byte 127 written as '?', so a field stays
// on its line and a tab-separated record keeps its fields. LocalTime formats `when` in local time
// with strftime's `format`.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

namespace brellix {

inline std::string RecordText(std::string_view text) {
  std::string clean;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    clean += byte < 32 || byte == 127 ? '?' : c;
  }
  return clean;
}

inline std::string LocalTime(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local = {};
  localtime_r(&seconds, &local);
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, format, &local));
}

}  // namespace brellix
