// Command templates of a render instance: the loaded resource and the rendering of one phase
// into the output spooler.
#pragma once

#include "CmdResource.h"

#include <memory>

class COutputSpooler;

class CCmd
{
public:
    static constexpr int64_t kMaxCommandBytes = 256ll << 20; // largest command rendered at once

    CCmd() = default;
    virtual ~CCmd() = default;

    // 1 when the resource was read completely, else 0 (see CheckFileHeader).
    int LoadResource(const char* path, void* context, GET_VALUE_FUNC callback);
    // Renders every command of the phase into the spooler: 0; 0x09000000 when the render buffer
    // cannot be allocated; 0x0D000000 when the spooler refused a command (the rest is not sent).
    int SendPhaseCommands(int phase, COutputSpooler* spooler);
    // 0 when the file was read and its header was wrong, else 1.
    int CheckFileHeader() const { return m_resource ? m_resource->CheckFileHeader() : 1; }

    COzCommandResource* GetResource() const { return m_resource.get(); }

private:
    std::unique_ptr<COzCommandResource> m_resource; // the phases
    std::unique_ptr<unsigned char[]> m_buffer;      // render buffer of the phase being rendered
};
