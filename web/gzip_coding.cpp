/*
 * Compresses a body into one gzip stream with a single zlib call, and decides from an
 * Accept-Encoding value whether such a stream may be sent. The header is cut at commas into
 * elements, each split at its first semicolon into a name and a weight, which the helpers judge on
 * views without copying. What is found for gzip and for the star is kept apart until the end, so
 * their order in the header does not matter. The functions share no state.
 */
#include "web/gzip_coding.h"

#include <zlib.h>

#include <limits>
#include <optional>

namespace brellix {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Folds only `a`, so `lower` must already be in lower case; only ASCII letters are folded,
// whatever the locale.
bool SameName(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// A weight ("1", "0.5", "0.000"): whether it is above 0, or nullopt when it is no weight.
std::optional<bool> Positive(std::string_view weight) {
  // Five characters hold the longest weight, one digit, a point and three decimals.
  if (weight.empty() || weight.size() > 5 || (weight[0] != '0' && weight[0] != '1')) {
    return std::nullopt;
  }
  bool above = weight[0] == '1';
  if (weight.size() == 1) return above;
  if (weight[1] != '.') return std::nullopt;
  for (char c : weight.substr(2)) {
    // After a leading 1 only zeros may follow: "1.000" is above 0, while "1.5" is no weight.
    if (c < '0' || c > '9' || (weight[0] == '1' && c != '0')) return std::nullopt;
    above = above || c != '0';
  }
  return above;
}

}  // namespace

std::optional<std::string> GzipBytes(std::string_view bytes) {
  // Half the range of uInt leaves room for deflateBound's overhead, so both casts to uInt below
  // keep their value.
  if (bytes.size() > std::numeric_limits<uInt>::max() / 2) return std::nullopt;
  z_stream stream{};
  // 15 + 16: the largest window, with a gzip header and trailer around the deflate data.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return std::nullopt;
  }
  // With room for the worst case, one deflate call with Z_FINISH can complete the stream, so no
  // loop is needed.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  const std::size_t made = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return std::nullopt;
  out.resize(made);
  return out;
}

bool AcceptsGzip(std::string_view accept_encoding) {
  std::optional<bool> gzip;
  std::optional<bool> any;
  while (!accept_encoding.empty()) {
    const std::size_t comma = accept_encoding.find(',');
    std::string_view element = accept_encoding.substr(0, comma);
    accept_encoding =
        comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
    const std::size_t semicolon = element.find(';');
    const std::string_view name = Trimmed(element.substr(0, semicolon));
    std::optional<bool> weight = true;
    if (semicolon != std::string_view::npos) {
      const std::string_view parameter = Trimmed(element.substr(semicolon + 1));
      weight = parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') &&
                       parameter[1] == '='
                   ? Positive(parameter.substr(2))
                   : std::nullopt;
    }
    if (!weight) continue;
    if (SameName(name, "gzip") || SameName(name, "x-gzip")) {
      // value_or(true) makes the first mention count as it stands; "gzip;q=0, gzip" gives false,
      // then false && true, still false.
      gzip = gzip.value_or(true) && *weight;  // named twice: a refusal stands
    } else if (name == "*") {
      any = weight;
    }
  }
  if (gzip) return *gzip;
  return any.value_or(false);
}

}  // namespace brellix
