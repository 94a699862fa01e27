// Whether the current directory can be a door directory, told before the door starts, so a
// SysOp who starts the door in the wrong place, or in a directory made by another account, reads
// what is wrong and the command that mends it instead of a bare "No such file" or nothing.
//
// LooksLikeDoorDirectory is true when PAGE.DAT or CONFIG.DAT (in any letter case) is there;
// NotADoorDirectory is the text for one that is not: "not a door directory (no PAGE.DAT,
// CONFIG.DAT); make one with: brellix-setup DIR", DIR being `shown`. CanMakeFilesHere is true when
// this process's account may make files in the current directory; UnwritableDoorDirectory is the
// text for one where it may not, naming the account, the directory's owner and mode and the
// command that gives the directory to the account. All only look (stat, access): they change
// nothing. The texts are for a failure only, so a door that starts well asks no more than one
// stat and one access of the directory.
#pragma once

#include <string>

namespace brellix {

bool LooksLikeDoorDirectory();
std::string NotADoorDirectory(const std::string& shown);
bool CanMakeFilesHere();
std::string UnwritableDoorDirectory(const std::string& shown);

// The current directory's absolute path, for the texts above ("." when it cannot be told).
std::string CurrentDirectoryShown();

}  // namespace brellix
