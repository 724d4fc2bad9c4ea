// prndump: reads print files (parts in order, as one stream) and lists every printer command.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>

namespace prndump {

struct Summary
{
    int pages = 0;                            // form feeds
    std::map<int, int64_t> blocks;            // raster blocks per colour
    std::map<int, int64_t> setBits;           // set bits per colour
    std::map<int, std::set<int>> pageColours; // page (from 1; a form feed ends it) -> colours with set bits
    bool hasThumbnail = false;
    std::string panel, thumbnail, jobText; // from the thumbnail block; the job text decoded
};

// Lists the commands of data to out (one line each) and fills summary. False, with error naming the
// offset, when a byte starts no command, a length runs past the end or packed data is malformed.
bool Dump(const std::string& data, std::ostream& out, Summary& summary, std::string& error);

// The summary lines printed after the commands.
void PrintSummary(const Summary& summary, std::ostream& out);

// Unpacks PackBits data into want bytes; false when it is malformed or short.
bool Unpack(const unsigned char* p, size_t size, size_t want, std::string& out);

} // namespace prndump
