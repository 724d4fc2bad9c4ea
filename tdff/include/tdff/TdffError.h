// TDFF result codes and the exception that carries one inside the library.
#pragma once

#include <cstdint>
#include <stdexcept>

// Result of every TDFF operation: 0 success, else one of the codes below.
typedef uint32_t TDFF_ERR_CODE;

constexpr TDFF_ERR_CODE TDFF_ERR_SUCCESS = 0;
constexpr TDFF_ERR_CODE TDFF_ERR_FILE = 0x1000;               // a file seek is refused
constexpr TDFF_ERR_CODE TDFF_ERR_FILE_OPEN = 0x1100;          // cannot open, or not open at read/write/seek
constexpr TDFF_ERR_CODE TDFF_ERR_FILE_READ = 0x1200;          // a read delivers nothing; bad signature
constexpr TDFF_ERR_CODE TDFF_ERR_FILE_WRITE = 0x1300;         // a write writes nothing
constexpr TDFF_ERR_CODE TDFF_ERR_ALLOC_MEM = 0x2000;          // no memory; editable load of an unknown type
constexpr TDFF_ERR_CODE TDFF_ERR_MEMORY_ACCESS = 0x2001;      // memory access outside its buffer
constexpr TDFF_ERR_CODE TDFF_ERR_PARAM = 0x3000;              // bad argument, wrong kind of entry, bad type
constexpr TDFF_ERR_CODE TDFF_ERR_INSUFFICENT_BUFFER = 0x3100; // buffer null or too small (needed size given)
constexpr TDFF_ERR_CODE TDFF_ERR_NOTSUPPORT = 0x3200; // not for this kind; tag missing; index past end
constexpr TDFF_ERR_CODE TDFF_ERR_UNKNOWN = 0xFFFF;    // refused header seek, bad position, damaged tree

// The name of a code ("TDFF_ERR_PARAM"); "TDFF_ERR_UNKNOWN" for codes not in the table, "" for 0.
const char* TdffErrorName(TDFF_ERR_CODE code);

// Raised inside an operation and caught by the same operation, which returns the code.
class TdffException : public std::domain_error
{
public:
    explicit TdffException(TDFF_ERR_CODE code) : std::domain_error(TdffErrorName(code)), m_ulCode(code) {}
    TDFF_ERR_CODE GetCode() const { return m_ulCode; }

private:
    TDFF_ERR_CODE m_ulCode;
};
