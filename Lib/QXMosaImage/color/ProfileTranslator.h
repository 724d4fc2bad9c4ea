// ICC colour transforms over lcms2: a source, output and optional proof profile, or one device link.
#pragma once

#include <string>
#include <vector>

namespace CI {

// Pixel format codes of a transform's input and output.
enum tag_COLOR_FORMAT {
    COLOR_FORMAT_GRAY_8 = 0,
    COLOR_FORMAT_GRAY_16 = 1,
    COLOR_FORMAT_RGB_8 = 2,
    COLOR_FORMAT_RGB_16 = 3,
    COLOR_FORMAT_CMYK_8 = 4,
    COLOR_FORMAT_CMYK_16 = 5,
    COLOR_FORMAT_GRAYA_8 = 6, // alpha passed as an extra channel
    COLOR_FORMAT_RGBA_8 = 7,  // alpha passed as an extra channel
    COLOR_FORMAT_5CH_8 = 8,
};

// ICC rendering intents; any other value is used as relative colorimetric.
enum tag_E_INTENT : int {
    INTENT_PERCEPTUAL_ = 0,
    INTENT_RELATIVE_ = 1,
    INTENT_SATURATION_ = 2,
    INTENT_ABSOLUTE_ = 3,
};

class AbstractTranslator
{
public:
    virtual ~AbstractTranslator() = default;
    virtual bool OpenProfile(const char* /*source*/, const char* /*output*/) { return true; }
    virtual bool CreateTransform(tag_COLOR_FORMAT /*in*/, tag_COLOR_FORMAT /*out*/, tag_E_INTENT /*intent*/)
    {
        return true;
    }
    virtual bool DoTransform(const void* /*in*/, void* /*out*/, long /*pixels*/) { return true; }
    virtual bool DeleteTransform() { return true; }
    virtual bool CloseProfile() { return true; }
};

class ProfileTranslator : public AbstractTranslator
{
public:
    ProfileTranslator();
    // Releases whatever the owner left open (owners normally call DeleteTransform and CloseProfile first).
    ~ProfileTranslator() override;
    ProfileTranslator(const ProfileTranslator&) = delete;
    ProfileTranslator& operator=(const ProfileTranslator&) = delete;

    using AbstractTranslator::OpenProfile;
    bool CreateTransform(tag_COLOR_FORMAT in, tag_COLOR_FORMAT out, tag_E_INTENT intent) override;
    bool DoTransform(const void* in, void* out, long pixels) override;
    bool DeleteTransform() override;
    bool CloseProfile() override;

    // Source, output and (when not null or empty) proof from files; true when source and output opened.
    virtual bool OpenProfile(const char* source, const char* output, const char* proof);
    // Source from memory, output and proof from files.
    virtual bool OpenProfile(const void* sourceBytes, int sourceSize, const char* output, const char* proof);
    // Each profile from memory when its pointer and size are non-zero; true when source and output exist.
    virtual bool OpenProfile(const void* sourceBytes, int sourceSize, const void* outputBytes, int outputSize,
                             const void* proofBytes, int proofSize);
    // A device link alone, in the source place; output and proof emptied.
    virtual bool OpenProfile(const void* linkBytes, int linkSize);

    static bool ReadProfileAndDecryptIfNeeded(const std::string& path, std::vector<unsigned char>& bytes);
    // lcms2 pixel format for a format code.
    static unsigned int ColorFormat(int code);
    // Text of the last lcms2 error of this thread (empty when none).
    static std::string LastError();

private:
    struct State;
    State* m_state;
};

} // namespace CI
