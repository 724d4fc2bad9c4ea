// tonedump: lists a tone resource file's resources (id, stored and unpacked bytes, form) or writes one
// resource as the engine caches it, read through the resource provider and the engine's cache.
#pragma once

#include <cstdint>
#include <string>

struct ToneDumpArgs
{
    std::string file;   // tone resource file
    std::string folder; // custom-media folder (with number)
    int32_t number = 0; // resource number; above 100000000 uses the override file
    bool haveId = false;
    int32_t id = 0;
    bool haveJob = false; // --job: build the job's halftone data instead
    int job[9] = {};      // OT, MEDIA, INTENT, SUB, HT, H, V, BITS, INPUT
    bool nodes = false;   // --nodes: print the rebuilt LUT nodes
    std::string device;   // --device slut|rh: write that device image of the job instead
};

// Parses argv; false with a usage message in *error.
bool ParseToneDumpArgs(int argc, char** argv, ToneDumpArgs* args, std::string* error);
// 0 with the listing, the resource bytes or the job's data as JSON in *out; 1 with a message naming
// the code in *error.
int RunToneDump(const ToneDumpArgs& args, std::string* out, std::string* error);
