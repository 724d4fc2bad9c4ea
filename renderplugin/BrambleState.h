// Call-order state machine of a render instance: which entry point may run in which state.
#pragma once

#include "QxrnTypes.h"

// Call kinds passed by the checked entry points.
enum QXRN_API_TYPE {
    QXRN_API_CREATE = 0,
    QXRN_API_START_JOB = 2,
    QXRN_API_END_JOB = 4,
    QXRN_API_START_PAGE = 5,
    QXRN_API_END_PAGE = 6,
    QXRN_API_START_REPEAT = 8,
    QXRN_API_DO_REPEAT = 9,
    QXRN_API_END_REPEAT = 10,
    QXRN_API_BAND_OUT = 11,
    QXRN_API_GET_VALUE = 12,
    QXRN_API_SET_VALUE = 13,
    QXRN_API_ENUM_PM_INDEX = 14,
    QXRN_API_ENUM_PM_INFO_ID = 15,
    QXRN_API_GET_PM_INFO_VALUE = 16,
};

class CBrambleState
{
public:
    // Instance states.
    enum {
        STATE_BUILT = 0,       // instance built, creation not finished
        STATE_READY = 1,       // no job
        STATE_JOB = 2,         // job running, no page open
        STATE_PAGE = 3,        // page open
        STATE_REPEAT = 4,      // repeat mode, no page open
        STATE_REPEAT_PAGE = 5, // page open in repeat mode
        STATE_REPEAT_WAIT = 6, // repeat mode, page ended
    };
    static constexpr int kSequenceError = QXRN_ERR_SEQUENCE; // main code of a refused call

    CBrambleState() = default;
    virtual ~CBrambleState() = default;

    // 0 when the kind is allowed now, else kSequenceError; the state never changes.
    int CheckState(int kind) const;
    // The same test; an allowed kind also takes its transition.
    int ChangeNextState(int kind);

    int GetState() const { return m_state; }

private:
    int StateControl(int kind, int mode);
    int PageAccept(int kind, int mode);

    int m_state = STATE_BUILT;
};
