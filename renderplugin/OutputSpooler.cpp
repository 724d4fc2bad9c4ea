// Routing of all output of a render instance to the caller's callbacks.
#include "OutputSpooler.h"

#include "PRTInfoSet.h"

// Files the callback under its spool type and leaves the other slots null. Types 0 and 1 are byte
// streams sent by Route, types 2 and 3 are plane callbacks, and with any other type every send
// returns 0.
COutputSpooler::COutputSpooler(int spool_type, void* callback, void* user)
    : m_spoolType(spool_type), m_route0(nullptr), m_route1(nullptr), m_halftoneFunc(nullptr),
      m_inkAmountFunc(nullptr), m_user(user), m_callerUser(user), m_callback(callback)
{
    switch (spool_type) {
    case 0:
        m_route0 = reinterpret_cast<QXRN_SPOOL_FUNC>(callback);
        break;
    case 1:
        m_route1 = reinterpret_cast<QXRN_SPOOL_FUNC_PHASE>(callback);
        break;
    case 2:
        m_inkAmountFunc = reinterpret_cast<QXRN_PLANE_FUNC>(callback);
        break;
    case 3:
        m_halftoneFunc = reinterpret_cast<QXRN_PLANE_FUNC>(callback);
        break;
    default:
        break;
    }
    m_ring.SetCallback(spool_type, callback, user);
}

// The caller's callback and user pointer must still be valid here, because ending the thread may
// deliver queued output.
COutputSpooler::~COutputSpooler()
{
    End();
}

// Returning 0 does not prove that buffering is on: plane types, a null size and a size of 0 or
// less also return 0 and stay direct. IsBuffered tells the two apart.
int COutputSpooler::Start(int* size_mib)
{
    if ((m_spoolType != 0 && m_spoolType != 1) || !size_mib || *size_mib <= 0)
        return 0;
    // Ends an earlier run first, which also puts the direct routes back, so a failure below needs
    // only the ring freed.
    End();
    int code = m_ring.AllocateMemory(size_mib);
    if (code == 0)
        code = m_ring.BeginThread();
    if (code != 0) {
        m_ring.ReleaseBuffer();
        return code;
    }
    // The routes and m_user change together, since the ring's functions take the ring as their
    // user pointer and the caller's callback takes its own.
    m_route0 = &COutputBuffer::SpoolFunc;
    m_route1 = &COutputBuffer::SpoolFuncCommand;
    m_user = &m_ring;
    return 0;
}

int COutputSpooler::End()
{
    // The thread must be joined before the ring memory it reads is released.
    const int code = m_ring.EndThread();
    m_ring.ReleaseBuffer();
    m_route0 = m_spoolType == 0 ? reinterpret_cast<QXRN_SPOOL_FUNC>(m_callback) : nullptr;
    m_route1 = m_spoolType == 1 ? reinterpret_cast<QXRN_SPOOL_FUNC_PHASE>(m_callback) : nullptr;
    m_user = m_callerUser;
    return code;
}

int COutputSpooler::Flush()
{
    return m_ring.Flush();
}

int COutputSpooler::Cancel()
{
    return m_ring.Cancel();
}

int COutputSpooler::SetEnterApiMaker()
{
    return m_ring.WriteMarker(COutputBuffer::kMarker);
}

int COutputSpooler::SetPhase(int phase)
{
    m_phase = phase;
    // Turns the ring's 1-for-success answer into this class's 0-for-success.
    return m_ring.SetPhase(phase) == 1 ? 0 : COutputBuffer::kErrOutput;
}

int COutputSpooler::Route(signed char* data, int length)
{
    const bool routed = (m_spoolType == 0 && m_route0) || (m_spoolType == 1 && m_route1);
    // Bad chunks fail and empty ones are not passed on, as the ring answers them.
    if (!routed || length < 0 || (length > 0 && !data))
        return 0;
    if (length == 0)
        return 1;
    // The phase travels with each type-1 chunk, as type 0 has no argument for it.
    if (m_spoolType == 1)
        return m_route1(m_user, data, length, m_phase);
    return m_route0(m_user, data, length);
}

int COutputSpooler::SendPXCLData(signed char* data, int length)
{
    return Route(data, length);
}

void COutputSpooler::SetRasterFlag()
{
    if (!m_params)
        return;
    const int one = 1;
    m_params->SetValue(kRasterFlagId, &one, 1, 0);
}

int COutputSpooler::SpoolOut(void* spooler, const char* data, int length, char flag)
{
    (void)flag;
    COutputSpooler* self = static_cast<COutputSpooler*>(spooler);
    if (!self)
        return 0;
    // The length test protects the read of data[1]. The flag is set before the chunk is routed, so
    // it does not depend on delivery.
    if (data && length >= 2 && static_cast<unsigned char>(data[0]) == 0x1B && data[1] == 0x69)
        self->SetRasterFlag();
    // The caller's callback takes the bytes as its own type; nothing writes through them.
    return self->Route(reinterpret_cast<signed char*>(const_cast<char*>(data)), length);
}

int COutputSpooler::SendHalftoneData(signed char** planes, int ink_num, int* ink_codes, tagQXRN_RECT* rect,
                                     int bits, int line_bytes, int layer)
{
    if (!m_halftoneFunc)
        return 0;
    // Planes bypass the ring, so they get m_callerUser; m_user may point at the ring.
    return m_halftoneFunc(m_callerUser, planes, ink_num, ink_codes, rect, bits, line_bytes, layer);
}

int COutputSpooler::SendInkAmountData(signed char** planes, int ink_num, int* ink_codes, tagQXRN_RECT* rect,
                                      int bits, int line_bytes, int layer)
{
    if (!m_inkAmountFunc)
        return 0;
    return m_inkAmountFunc(m_callerUser, planes, ink_num, ink_codes, rect, bits, line_bytes, layer);
}
