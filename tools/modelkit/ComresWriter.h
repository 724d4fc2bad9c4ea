// Model kit: writes the command-template resource ("COMRES_") from the model description.
#pragma once

#include <picojson.h>

#include <string>
#include <vector>

namespace modelkit {

// Builds the resource bytes from the "command_templates" object of a model description:
//   {"version": 100 | 101,
//    "phases": [{"id": n, "commands": [[element, ...], ...]}, ...]}
// Elements (each may carry "default": n in version 101):
//   {"bytes": "1B 40"} or {"text": "INIT"}     literal bytes
//   {"repeat": "00" | {"text": ".."}, "count": n} repeated bytes ("repeatText" for text units)
//   {"param": id, "type": 0-6, "max": n, "fixed": bool, "fill": byte}  parameter reference
//   {"length": [first, last], "type": 0-5}      length of other elements of the command
//   {"sum": [first, last], "type": 0-5}         byte sum of other elements of the command
// Returns false with a message naming the bad field; nothing is written to `out` then.
bool BuildCommandResource(const picojson::value& desc, std::vector<unsigned char>& out, std::string& error);

} // namespace modelkit
