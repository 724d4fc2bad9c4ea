// Facts of an ICC profile: colour and connection spaces, channel counts, description; device-link test.
#pragma once

#include <cstdint>
#include <string>

// Largest profile file read into memory; a larger file is not taken for a profile.
constexpr long kMaxProfileBytes = 64L << 20;

class CProfileHeader
{
public:
    CProfileHeader();
    virtual ~CProfileHeader();

    // Reads the file whole and records its header facts; false when it cannot be read or is not a profile.
    virtual bool Open(const char* path);
    virtual bool Close();
    // Colour space codes: 0 XYZ, 1 Lab, 2 Luv, 3 YCbCr, 4 Yxy, 5 RGB, 6 gray, 7 HSV, 8 HLS, 9 CMYK, 10 CMY,
    // -1 other.
    virtual int GetColorSpace() const;
    virtual int GetChannel() const;
    virtual int GetPCS() const;
    virtual int GetPCSChannel() const;
    // True when the connection space is not XYZ or Lab: the profile links device spaces.
    virtual bool IsDLP() const;
    virtual const char* GetDescription() const;
    // Whole file into a malloc'ed buffer (freed with free); true only when every byte was read.
    virtual bool ReadProfileToMemory(const char* path, void** data, int* size);
    virtual int ReplaceColorSpace(int signature) const;

    static bool IsDLP(const char* path);
    static bool IsPCS(int code) { return code == 0 || code == 1; }

private:
    uint32_t m_colorSpace = 0; // ICC colour space signature
    int m_channel = 0;         // channels of that space
    uint32_t m_pcs = 0;        // connection space signature
    int m_pcsChannel = 0;      // channels of the connection space
    char m_description[256];   // ASCII, NUL-terminated
};

namespace CmmMgr {
// Path of the main display's ICC profile, asked of the colour daemon over the system bus.
// False when path is null or no display profile can be found.
bool GetSystemMonitorProfile(std::string* path);
} // namespace CmmMgr
