// tunetool: a SysOp's and developer's view of tune programs.
//
//   tunetool info FILE                      settings and figures of the tune in FILE (a native
//                                           tune program, a .blk file or a DOS image)
//   tunetool render FILE OUT.wav            what the speaker would play, as a 16-bit mono WAV
//   tunetool build SOURCE OUT [--player P]  a tune program from a tune source; the player is
//                                           `tuneplayer` beside tunetool unless P is given. A
//                                           tune program as P gives one of the same kind (a
//                                           DOS image gives a DOS image) with the new tune only;
//                                           any other P (no tune player's mark, IsTunePlayer)
//                                           is refused with the reason, status 1
//   tunetool --help | --version             the usage or the version, on `out` (also -h, -V)
//
// RunTuneTool takes the arguments after the program name and the path of tunetool's own
// executable, writes its report to `out` and every failure as one clear line to `err`. It
// returns the exit status: 0 done, 1 a failure (unreadable file, no tune in it, a fault in the
// source with its line, an output that cannot be written), 2 a usage error. Output files are
// written whole or not at all.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace brellix {

int RunTuneTool(std::span<const std::string> args, const std::string& self_path, std::ostream& out,
                std::ostream& err);

}  // namespace brellix
