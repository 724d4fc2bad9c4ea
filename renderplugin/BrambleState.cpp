// Transition table of the call-order state machine.
#include "BrambleState.h"

#include <cstddef>

namespace {

// Decides which call may follow which, by looking up the current state and the kind of call in a
// table. CheckState and ChangeNextState run the same lookup, the first without effect and the
// second storing the new state, so a caller can check, do its work and move on only if that
// succeeded. Pairs that are not listed are refused.
const int kStay = -1;   // allowed, no transition
const int kRefuse = -2; // not allowed

// Next state per (state, kind); kinds 14-16 share one column.
struct Transition
{
    int state;
    int kind;
    int next;
};

// The two states with an open page have no SET_VALUE row, so values cannot be set through the
// checked calls in the middle of a page. STATE_JOB has no rows here because StateControl sends it
// to PageAccept.
const Transition kTable[] = {
    {CBrambleState::STATE_BUILT, QXRN_API_CREATE, CBrambleState::STATE_READY},

    {CBrambleState::STATE_READY, QXRN_API_START_JOB, CBrambleState::STATE_JOB},
    {CBrambleState::STATE_READY, QXRN_API_GET_VALUE, kStay},
    {CBrambleState::STATE_READY, QXRN_API_SET_VALUE, kStay},
    {CBrambleState::STATE_READY, QXRN_API_ENUM_PM_INDEX, kStay},

    {CBrambleState::STATE_PAGE, QXRN_API_END_PAGE, CBrambleState::STATE_JOB},
    {CBrambleState::STATE_PAGE, QXRN_API_BAND_OUT, kStay},
    {CBrambleState::STATE_PAGE, QXRN_API_GET_VALUE, kStay},
    {CBrambleState::STATE_PAGE, QXRN_API_ENUM_PM_INDEX, kStay},

    {CBrambleState::STATE_REPEAT, QXRN_API_START_PAGE, CBrambleState::STATE_REPEAT_PAGE},
    {CBrambleState::STATE_REPEAT, QXRN_API_GET_VALUE, kStay},
    {CBrambleState::STATE_REPEAT, QXRN_API_SET_VALUE, kStay},
    {CBrambleState::STATE_REPEAT, QXRN_API_ENUM_PM_INDEX, kStay},

    {CBrambleState::STATE_REPEAT_PAGE, QXRN_API_END_PAGE, CBrambleState::STATE_REPEAT_WAIT},
    {CBrambleState::STATE_REPEAT_PAGE, QXRN_API_BAND_OUT, kStay},
    {CBrambleState::STATE_REPEAT_PAGE, QXRN_API_GET_VALUE, kStay},
    {CBrambleState::STATE_REPEAT_PAGE, QXRN_API_ENUM_PM_INDEX, kStay},

    {CBrambleState::STATE_REPEAT_WAIT, QXRN_API_DO_REPEAT, CBrambleState::STATE_REPEAT},
    {CBrambleState::STATE_REPEAT_WAIT, QXRN_API_END_REPEAT, CBrambleState::STATE_JOB},
    {CBrambleState::STATE_REPEAT_WAIT, QXRN_API_GET_VALUE, kStay},
    {CBrambleState::STATE_REPEAT_WAIT, QXRN_API_SET_VALUE, kStay},
    {CBrambleState::STATE_REPEAT_WAIT, QXRN_API_ENUM_PM_INDEX, kStay},
};

// State 2 (job running, no page open): page, repeat and job-end calls.
const Transition kPageTable[] = {
    {CBrambleState::STATE_JOB, QXRN_API_END_JOB, CBrambleState::STATE_READY},
    {CBrambleState::STATE_JOB, QXRN_API_START_PAGE, CBrambleState::STATE_PAGE},
    {CBrambleState::STATE_JOB, QXRN_API_START_REPEAT, CBrambleState::STATE_REPEAT},
    {CBrambleState::STATE_JOB, QXRN_API_GET_VALUE, kStay},
    {CBrambleState::STATE_JOB, QXRN_API_SET_VALUE, kStay},
    {CBrambleState::STATE_JOB, QXRN_API_ENUM_PM_INDEX, kStay},
};

// The three print-mode enumeration kinds share their column.
int Column(int kind)
{
    if (kind == QXRN_API_ENUM_PM_INFO_ID || kind == QXRN_API_GET_PM_INFO_VALUE)
        return QXRN_API_ENUM_PM_INDEX;
    return kind;
}

// Returns the first matching row, so a pair of state and kind should be listed only once.
template <std::size_t N> int Lookup(const Transition (&table)[N], int state, int kind)
{
    const int column = Column(kind);
    for (const Transition& t : table)
        if (t.state == state && t.kind == column)
            return t.next;
    return kRefuse;
}

} // namespace

int CBrambleState::CheckState(int kind) const
{
    // The const_cast is sound because mode 0 never writes m_state.
    return const_cast<CBrambleState*>(this)->StateControl(kind, 0);
}

int CBrambleState::ChangeNextState(int kind)
{
    return StateControl(kind, 1);
}

int CBrambleState::StateControl(int kind, int mode)
{
    if (m_state == STATE_JOB)
        return PageAccept(kind, mode);
    const int next = Lookup(kTable, m_state, kind);
    if (next == kRefuse)
        return kSequenceError;
    // kStay is a marker, not a state, and must not be stored. END_PAGE, for example, moves
    // STATE_PAGE to STATE_JOB, while BAND_OUT leaves it in place.
    if (mode == 1 && next != kStay)
        m_state = next;
    return 0;
}

// Reached only in STATE_JOB, the one state that kPageTable covers; otherwise it follows the same
// rules as StateControl.
int CBrambleState::PageAccept(int kind, int mode)
{
    const int next = Lookup(kPageTable, m_state, kind);
    if (next == kRefuse)
        return kSequenceError;
    if (mode == 1 && next != kStay)
        m_state = next;
    return 0;
}
