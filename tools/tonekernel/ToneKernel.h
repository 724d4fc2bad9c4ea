// Binarization and colour-conversion kernel cases as JSON: one case object or an array of them in, one result
// each out.
#pragma once

#include <string>

// The results of the cases in text (an array for an array); a refused case answers {"error": ...}.
std::string RunToneKernelCases(const std::string& json);
