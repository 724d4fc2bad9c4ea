// A test-side reader of printer command data, as the printer takes it: every ESC L / ESC ( command
// in order, the dots of each colour by page line as the raster commands place them, and the pages.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace lwtest {

struct PrinterStream
{
    using Bytes = std::vector<unsigned char>;
    struct Command
    {
        unsigned char intro; // 'L' or '('
        unsigned char op;
        Bytes payload;
    };
    std::vector<Command> commands;
    std::map<int, std::map<int, Bytes>> dots;                  // colour -> line -> bytes from dot 0
    std::vector<std::map<int, std::map<int, Bytes>>> pageDots; // the same for each page (form feeds)
    std::size_t commandsBeforeRaster = 0;                      // commands before the first raster header
    std::map<int, int> headerModes;                            // raster-header mode -> count
    int pages = 0;                                             // form feeds
    std::string error;                                         // empty when the whole stream was understood

    const Command* Find(unsigned char intro, unsigned char op) const;
};

// Reads s, every raster command carrying dots of the given bit count. The vertical position starts
// at 0 and moves by ESC ( v; a form feed starts a page without resetting it.
PrinterStream ReadPrinterStream(const std::string& s, int bits);

} // namespace lwtest
