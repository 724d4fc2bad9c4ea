// A new TDFF document built entry by entry through the project's TDFF writer.
#pragma once

#include "ModelKit.h"

#include "tdff/TdffData.h"

#include <string>
#include <vector>

namespace modelkit {

class TdffBuilder
{
public:
    TdffBuilder();
    // Tag paths are given without the closing -1.
    void Ints(std::vector<int32_t> path, const std::vector<int32_t>& values,
              uint32_t type = TDFF_TYPE_SINT32);
    void Text(std::vector<int32_t> path, const std::string& text);
    void Bytes(std::vector<int32_t> path, uint32_t type, const std::vector<unsigned char>& bytes);
    void Date(std::vector<int32_t> path, const std::vector<int32_t>& six);
    // An empty nested directory `tag` inside the directory `parent`.
    void Dir(std::vector<int32_t> parent, int32_t tag);
    std::vector<unsigned char> Save();

private:
    void Set(std::vector<int32_t> path, uint32_t type, uint32_t count, const void* bytes);
    CTdffData m_doc;
};

} // namespace modelkit
