// The programs under test, as this build tree made them (paths set by tests/CMakeLists.txt).
// kCalldoor is empty when the tree builds no door; the door's tests then skip themselves.
#pragma once

#include <string>

namespace brellix::e2e {

inline const std::string kCalldoor = BRELLIX_CALLDOOR_PATH;
inline const std::string kBellUp = BRELLIX_BELLUP_PATH;
inline const std::string kBellDown = BRELLIX_BELLDOWN_PATH;
inline const std::string kConsole = BRELLIX_CONSOLE_PATH;

}  // namespace brellix::e2e
