// Tone resource providers: the engine's resources by id from the tone resource file, and for custom
// media first from the override file "<folder>/qxmc_rsp<number>.tdf".
#pragma once

#include "ZOD2Common/QXMCFilePathCtrl.h"

#include <cstdint>
#include <string>

class CTdffData;

// Result codes of the providers (the tone library's main codes).
enum : int32_t {
    HTRES_OK = 0,
    HTRES_ERR_NO_MEMORY = 0x9000000,
    HTRES_ERR_PARAM = 0xa000000,
    HTRES_ERR_RESOURCE = 0xc000000,
    HTRES_ERR_UNEXPECTED = 0x7f000000,
};

constexpr int32_t HTRES_DIR_RESOURCES = 0x40000015;     // the engine's resources, tag = id
constexpr int32_t HTRES_DIR_REDUCTION = 0x40000021;     // white-print reduction table at entry 0
constexpr int32_t HTRES_CUSTOM_MEDIA_FIRST = 100000000; // numbers above select custom media
constexpr int HTRES_MAX_REPLACED = 10;                  // ids an override file may replace
constexpr size_t HTRES_MAX_PATH = 1023;                 // characters of a path or folder

class CHTResourceBase
{
public:
    virtual ~CHTResourceBase() = default;
    virtual int32_t Initialize(const char* path, const char* folder) = 0;
    // Resource bytes of {0x40000015, id}; null on any failure. Free with ReleaseResource.
    virtual uint8_t* GetResource(int32_t id, uint32_t* size) = 0;
    virtual uint8_t* GetResource(int32_t directory, int32_t id, uint32_t* size) = 0;
    virtual void ReleaseResource(uint8_t* bytes) = 0;
    virtual int32_t GetResourceSize(int32_t id, uint32_t* size) = 0;
};

class CHTResourceRegular : public CHTResourceBase
{
public:
    // Keeps its own copy of path (the caller's may point into a parameter table that changes).
    int32_t Initialize(const char* path, const char* folder) override;
    uint8_t* GetResource(int32_t id, uint32_t* size) override;
    uint8_t* GetResource(int32_t directory, int32_t id, uint32_t* size) override;
    void ReleaseResource(uint8_t* bytes) override;
    int32_t GetResourceSize(int32_t id, uint32_t* size) override;

    // One entry of a file as a new buffer: byte entries only (counts are elements).
    static uint8_t* ReadEntry(const char* path, int32_t directory, int32_t id, uint32_t* size);
    // Size query of {0x40000015, id} in a file.
    static int32_t SizeEntry(const char* path, int32_t id, uint32_t* size);

private:
    std::string m_path; // the tone resource file path; empty before Initialize
};

class CAddMediaInfo
{
public:
    int32_t Initialize(const char* folder, int32_t number);
    int IsReplaceID(int32_t id) const;
    const char* GetAddMediaRosourcePath() const { return m_path.c_str(); }
    int GetNumReplaceResource() const { return m_count; }

private:
    int32_t m_number = 0;         // resource number
    CQXMCFilePathCtrl m_pathCtrl; // names the override file
    std::string m_path;           // override file path
    int m_count = 0;              // replaced ids
    int32_t m_ids[HTRES_MAX_REPLACED] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

class CHTResourceAddMedia : public CHTResourceBase
{
public:
    explicit CHTResourceAddMedia(int32_t number) : m_number(number) {}
    int32_t Initialize(const char* path, const char* folder) override;
    uint8_t* GetResource(int32_t id, uint32_t* size) override;
    uint8_t* GetResource(int32_t directory, int32_t id, uint32_t* size) override;
    void ReleaseResource(uint8_t* bytes) override;
    int32_t GetResourceSize(int32_t id, uint32_t* size) override;
    const CAddMediaInfo& Info() const { return m_info; }
    void SetNumber(int32_t number) { m_number = number; } // a reused provider takes the new number

private:
    CHTResourceRegular m_regular;   // the tone resource file
    CAddMediaInfo m_info;           // the override file and its ids
    const char* m_folder = nullptr; // custom-media folder (caller's parameter)
    int32_t m_number;               // resource number
    int m_count = 0;                // replaced ids
};

class CHTResourceController
{
public:
    CHTResourceController() = default;
    ~CHTResourceController();
    CHTResourceController(const CHTResourceController&) = delete;
    CHTResourceController& operator=(const CHTResourceController&) = delete;

    int32_t Initialize(int32_t number, const char* path, const char* folder);
    uint8_t* GetResource(int32_t directory, int32_t id, uint32_t* size);
    void ReleaseResource(uint8_t* bytes);
    CHTResourceBase* Active() const { return m_active; }

private:
    CHTResourceRegular* m_regular = nullptr;   // made at most once
    CHTResourceAddMedia* m_addMedia = nullptr; // made at most once
    CHTResourceBase* m_active = nullptr;       // the one in use
};

// Bodies of the engine's get-resource and free-resource callbacks; user is the controller.
void* QxhtGetResource(void* user, uint32_t* size, int32_t id, int32_t kind);
void QxhtFreeResource(void* user, void* bytes);
