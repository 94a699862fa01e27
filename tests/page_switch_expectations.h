// What BELLUP and BELLDOWN show, line by line with "\n" ends: the first seven lines (before
// PAGE.DAT is written) and the last five. The Linux and the DOS end-to-end tests both check the
// programs against these texts, so the two builds cannot drift apart.
#pragma once

#include <string_view>

namespace brellix::e2e {

inline constexpr std::string_view kFirstSevenUp =
    "Brellix Version 2.00\n"
    "Copyright (C) 1994 Quillfeather Software.  All rights reserved.\n"
    "Support BBS: The Lantern Room  (555) 555-0142\n"
    "Test site: Harbor Lights BBS  (555) 555-0187 / (555) 555-0188\n"
    "This program switches the BRELLIX ON!!\n"
    "\n"
    "Stand-By Switching the Brellix ON!\n";
inline constexpr std::string_view kLastFiveUp =
    "\n"
    "BRELLIX NOW ON, USERS MAY NOW PESTER YOU\n"
    "\n"
    "To Turn Your Page Back off, you can run BELLDOWN\n"
    "END OF PROGRAM\n";
inline constexpr std::string_view kFirstSevenDown =
    "Brellix Version 2.00\n"
    "Copyright (C) 1994 Quillfeather Software.  All rights reserved.\n"
    "Support BBS: The Lantern Room  (555) 555-0142\n"
    "Test site: Harbor Lights BBS  (555) 555-0187 / (555) 555-0188\n"
    "This program switches the BRELLIX OFF!!\n"
    "\n"
    "Stand-By Switching the Brellix OFF!\n";
inline constexpr std::string_view kLastFiveDown =
    "\n"
    "BRELLIX NOW OFF, USERS MAY NOT PESTER YOU\n"
    "\n"
    "To Turn Your Page Back ON you can run BELLUP\n"
    "END OF PROGRAM\n";

}  // namespace brellix::e2e
