// JSON string literals for what the console sends the page.
//
// JsonString gives `text` quoted, with '"', '\\' and every byte below 0x20 escaped, so whatever
// a field holds, the page reads it back as the same string and never as more JSON. The text is
// expected to be UTF-8 already passed through SafeText; bytes are not otherwise changed.
#pragma once

#include <string>
#include <string_view>

namespace brellix {

std::string JsonString(std::string_view text);

}  // namespace brellix
