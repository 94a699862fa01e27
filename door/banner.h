// The product's name and its four-line banner: the one definition for every Brellix program.
//
// The door sends and shows all four lines above its menu; the page switch programs show lines
// 2 to 4 under their own first line. The texts are bytes in the PC's character set and are
// used as they stand: no program re-words, pads or re-encodes them.
#pragma once

#include <array>
#include <string_view>

namespace brellix {

inline constexpr std::string_view kProductName = "Brellix Version 2.00";

inline constexpr std::string_view kBannerLine1 = "Brellix Version 2.00 - written by Dana Whitfield";
inline constexpr std::string_view kBannerLine2 =
    "Copyright (C) 1994 Quillfeather Software.  All rights reserved.";
inline constexpr std::string_view kBannerLine3 = "Support BBS: The Lantern Room  (555) 555-0142";
inline constexpr std::string_view kBannerLine4 =
    "Test site: Harbor Lights BBS  (555) 555-0187 / (555) 555-0188";

// The door's banner block, top to bottom.
inline constexpr std::array<std::string_view, 4> kBannerLines = {kBannerLine1, kBannerLine2,
                                                                 kBannerLine3, kBannerLine4};

}  // namespace brellix
