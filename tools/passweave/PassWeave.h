// passweave: runs one page through the pass-weave engine, reached through the module interface over
// the controller's platform table, the weave resource file's provider and the decompressor.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace passweave {

// args: weave resource, unit number, paper source, ink codes (comma-separated), h_size, page file.
// Every output chunk goes to out; a module code goes to err with the call that gave it. Returns the
// exit status: 0, 1 for a module code, 2 for bad arguments or an unreadable page file.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace passweave
