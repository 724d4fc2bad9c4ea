// TDFF document building for the kit's writers.
#include "TdffBuilder.h"

#include <memory>

namespace modelkit {

namespace {
// Turns a non-zero TDFF code into a KitError that names the failed step, so the builder's methods
// need no return codes.
void Check(TDFF_ERR_CODE rc, const char* what)
{
    if (rc != 0)
        throw KitError("(tdff)", std::string(what) + " failed with TDFF code " + std::to_string(rc));
}
} // namespace

TdffBuilder::TdffBuilder()
{
    Check(m_doc.Load(CTdffData::EmptyImage(), CTdffData::kEmptyImageSize, 1), "creating a document");
}

void TdffBuilder::Set(std::vector<int32_t> path, uint32_t type, uint32_t count, const void* bytes)
{
    // Adds the end mark that callers leave out. The path is taken by value, so the caller's copy
    // stays as it was.
    path.push_back(-1);
    Check(m_doc.SetValue(path.data(), type, count, bytes), "setting a value");
}

void TdffBuilder::Ints(std::vector<int32_t> path, const std::vector<int32_t>& values, uint32_t type)
{
    Set(std::move(path), type, static_cast<uint32_t>(values.size()),
        values.empty() ? nullptr : values.data());
}

void TdffBuilder::Text(std::vector<int32_t> path, const std::string& text)
{
    // The size counts the terminator: "PMID" is stored with 5 characters.
    Set(std::move(path), TDFF_TYPE_STR, static_cast<uint32_t>(text.size() + 1), text.c_str());
}

void TdffBuilder::Bytes(std::vector<int32_t> path, uint32_t type, const std::vector<unsigned char>& bytes)
{
    Set(std::move(path), type, static_cast<uint32_t>(bytes.size()), bytes.empty() ? nullptr : bytes.data());
}

void TdffBuilder::Date(std::vector<int32_t> path, const std::vector<int32_t>& six)
{
    VALUEDATE date{};
    // A list shorter than six leaves the remaining fields at 0, and numbers after the sixth are
    // ignored.
    for (size_t i = 0; i < 6 && i < six.size(); ++i)
        date.usValue[i] = static_cast<uint16_t>(six[i]);
    Set(std::move(path), TDFF_TYPE_DATE, 1, &date);
}

void TdffBuilder::Dir(std::vector<int32_t> parent, int32_t tag)
{
    parent.push_back(-1);
    std::unique_ptr<CDirectoryEntry> entry(CDirectoryEntry::NewDirectoryEntry(tag, TDFF_TYPE_OFFSET));
    if (!entry)
        Check(TDFF_ERR_ALLOC_MEM, "creating a directory");
    Check(m_doc.GetDirectory()->SetDirectoryEntry(parent.data(), entry.get()), "adding a directory");
}

std::vector<unsigned char> TdffBuilder::Save()
{
    uint32_t needed = 0;
    TDFF_ERR_CODE rc = m_doc.Save(nullptr, 0, &needed, 0);
    // The first call passes no buffer and only asks for the size, so the expected answer is the
    // insufficient-buffer code. Any other result is an error, even 0, which is turned into the
    // unknown-error code so that Check throws.
    if (rc != TDFF_ERR_INSUFFICENT_BUFFER)
        Check(rc ? rc : TDFF_ERR_UNKNOWN, "sizing the document");
    std::vector<unsigned char> bytes(needed, 0);
    Check(m_doc.Save(bytes.data(), needed, &needed, 0), "saving the document");
    // The second call writes the size again, and the result is fitted to it.
    bytes.resize(needed);
    return bytes;
}

} // namespace modelkit
