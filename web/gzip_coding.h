// The gzip content coding for what the web console sends: a body compressed once and kept, and
// whether a request takes it.
//
// GzipBytes gives `bytes` as one gzip stream (zlib's deflate at its default level: a tune's
// sound of 7.8 MB becomes about 350 KB in a tenth of a second), or nullopt when zlib cannot make
// it (out of memory). AcceptsGzip reads an Accept-Encoding header's value: true when it names
// gzip (or x-gzip) with a weight above 0, or, naming neither, "*" with a weight above 0. Names
// match in any letter case; an element it cannot read counts for nothing, so a header made of
// such elements takes no coding. Neither ever throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brellix {

std::optional<std::string> GzipBytes(std::string_view bytes);
bool AcceptsGzip(std::string_view accept_encoding);

}  // namespace brellix
