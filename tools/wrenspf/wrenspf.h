// The profile tool: pack a profile text into the compressed profile format, unpack one, print its
// version, and build a resource library that carries a compressed profile.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace wren::tools {

// Exit status: 0 done, 1 the work failed (unreadable file, a file that does not decode), 2 bad
// arguments (usage on err).
int RunWrenspf(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace wren::tools
