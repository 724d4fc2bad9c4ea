// Loading the command templates and sending a phase's commands.
#include "Cmd.h"

#include "OutputSpooler.h"

#include <new>

// Loads the command templates and renders one phase at a time, command by command, through a
// single buffer into the spooler. Loading comes first: without a resource or a matching phase,
// sending does nothing and returns 0.
int CCmd::LoadResource(const char* path, void* context, GET_VALUE_FUNC callback)
{
    m_resource.reset(new (std::nothrow) COzCommandResource(context, callback));
    if (!m_resource)
        return 0;
    return m_resource->ReadData(path);
}

int CCmd::SendPhaseCommands(int phase, COutputSpooler* spooler)
{
    m_buffer.reset();
    COzPhase* p = m_resource ? m_resource->GetPhase(phase) : nullptr;
    if (!p)
        return 0;
    // Sized for the largest command, since each one overwrites the last; a phase without commands
    // gives 0 and still gets one byte.
    const int64_t size = p->GetCommandSizeMax();
    if (size > kMaxCommandBytes)
        return QXRN_ERR_MEMORY;
    m_buffer.reset(new (std::nothrow) unsigned char[size > 0 ? size : 1]);
    if (!m_buffer)
        return QXRN_ERR_MEMORY;
    COzCommandBuffer buffer(m_buffer.get(), size);
    int result = 0;
    for (int i = 0; i < p->GetCommandCount(); ++i) {
        buffer.ResetWritePosition();
        const int n = p->MakeupCommand(i, &buffer);
        if (n > 0 &&
            (!spooler || !spooler->SendPXCLData(reinterpret_cast<signed char*>(m_buffer.get()), n))) {
            result = QXRN_ERR_OUTPUT;
            break;
        }
    }
    m_buffer.reset();
    return result;
}
