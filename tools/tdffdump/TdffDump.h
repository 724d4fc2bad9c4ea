// Text form of a TDFF document's tree: one line per entry, nested directories indented.
#pragma once

#include "tdff/TdffData.h"

#include <ostream>

// Loads path as an editable document and prints it; returns the load's TDFF code (0 = printed).
TDFF_ERR_CODE DumpTdffFile(const char* path, std::ostream& out);
// Prints an editable document's header line and tree.
void DumpTdffDocument(CTdffData& doc, std::ostream& out);
