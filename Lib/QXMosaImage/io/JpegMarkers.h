// ICC profiles in JPEG APP2 markers (read and write) and the EXIF resolution reader.
#pragma once

#include <cstdio>

#include <jpeglib.h>

namespace CI {

// Assembles the profile from the kept APP2 "ICC_PROFILE" markers. 1 with a malloc'd buffer
// (released with free) on success; 0 and null/0 when there is no complete, consistent set.
int read_icc_profile(j_decompress_ptr decompressor, JOCTET** bytes, unsigned int* length);

// Writes a profile as APP2 markers of at most 65519 data bytes each, numbered from 1.
// Call after jpeg_start_compress and before the first scanline.
void write_icc_profile(j_compress_ptr compressor, JOCTET const* bytes, unsigned int length);

// Asks the library to keep APP2 markers (up to 0xFFFF bytes).
void setup_read_icc_profile(j_decompress_ptr decompressor);

// Replaces the decompressor's JFIF density from an EXIF resolution (XResolution, YResolution,
// ResolutionUnit of the first directory) in the kept APP1 markers; always 0.
int HandleEXIF(j_decompress_ptr decompressor);

} // namespace CI
