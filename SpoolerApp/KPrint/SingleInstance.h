// One spooler per user: the first start holds a lock in the socket folder and listens on the
// hand-off socket; a later start forwards its job files to it and ends.
#pragma once

#include <string>
#include <vector>

namespace KPrint {

struct InstanceStart
{
    int listener = -1;      // the hand-off socket of this instance
    int lock = -1;          // held while this instance lives
    bool forwarded = false; // a running instance answered for every file; this start ends
    // The files this instance takes itself: those no running instance answered for.
    std::vector<std::string> files;
    // Why this start neither forwarded its files nor became the instance (empty otherwise).
    std::string why;
};

// Forwards the files to a running instance, or makes this process the instance (a socket left by
// a killed one is replaced). A file counts as forwarded once the running instance has answered for
// it; one it gave no answer for (it was ending, or does not answer) is asked again, or taken by this
// process once no instance lives. Without files, an instance that listens ends this start. Neither
// within the wait: listener -1, forwarded false, and why said in why.
InstanceStart BecomeInstance(const std::vector<std::string>& files);
// Removes the socket and gives up the lock.
void EndInstance(InstanceStart& instance);

} // namespace KPrint
