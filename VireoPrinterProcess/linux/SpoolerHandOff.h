// How a job file reaches the spooler application: a running spooler takes it over its Unix
// socket; without one the spooler's executable is started detached, without arguments, and asked
// the same way once it listens. Both sides of the socket live here: KNPP asks, the spooler answers.
//
// Socket: $XDG_RUNTIME_DIR/loomwright/spooler.sock, else /tmp/loomwright-<uid>/spooler.sock, in a
// folder of mode 0700 owned by the user (a real folder, not a link); the peer's user is checked.
// Request: "open <percent-encoded job-file path> <token>\n", the token the job file carries (a
// request without one, from a spooler's second start, names a file of no hand-off); answer "yes\n"
// once the job is taken (the job list saved, the job file deleted) or "no\n".
//
// Taking a job file is a claim only one side can win: the spooler first renames the job file to a
// name of its own, and the asking side, when its wait ends without a "yes", withdraws the job by
// removing the file under its own name. Removed: the job was not taken. Already gone: the
// spooler claimed it, so it was taken. The asking side closes its connection before it withdraws:
// a spooler that finds the connection open after putting a refused job file back knows the
// withdrawal is still to come.
#pragma once

#include "SpoolClock.h"

#include <string>

namespace QXMosa {

// How long each step of a hand-off waits: the answer, or the job file's removal.
const SpoolClock::Duration kHandOffWait{10000};

// The job file's key that carries its hand-off's token.
extern const char* const kHandOffTokenKey;
// A hand-off's token: 32 lower-case hexadecimal digits drawn from the system's random source, written
// into its job file and named in its request, so that the spooler tells that job file from any other
// by what it holds. Empty when no random source answers.
std::string NewHandOffToken();
// True for a token of that form.
bool IsHandOffToken(const std::string& text);
// Compares two tokens in full (every byte, whatever the first difference).
bool SameToken(const std::string& a, const std::string& b);

std::string SpoolerSocketFolder();
std::string SpoolerSocketPath();
// True for a real folder (no link) owned by this user, with no access for anyone else.
bool IsPrivateFolder(const std::string& folder);

enum class HandOffAnswer {
    kTaken,      // "yes"
    kRefused,    // "no", another user's peer, or an unsafe socket folder
    kNoAnswer,   // connected, but no answer within the wait
    kNoListener, // no spooler listens
};

// Asks a running spooler to take the job file. Connecting, sending and the answer share the wait:
// a spooler too busy to take the connection (its backlog full) is asked again until the wait ends,
// and then counts as no answer.
// The token, when given, is named in the request.
HandOffAnswer RequestOpen(const std::string& jobFile, SpoolClock::Duration wait = kHandOffWait,
                          const std::string& token = std::string());

// True when a spooler listens on the socket (also one too busy to take a connection now).
bool SpoolerListens();

// An exclusive lock on a folder, held while it lives. Hand-offs of print files in one folder take
// turns under it, since they share the folder's one job-file name.
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock() { Release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Waits for the lock until end; false when another process still holds it then. A folder that
    // cannot be opened, or a file system without locks, is not locked and answers true.
    bool Acquire(const std::string& folder, SpoolClock::Duration end);
    void Release();
    // True while the lock is held (false where the folder takes no locks).
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Starts the program detached (double fork, own session, standard streams on /dev/null, no other
// descriptors) without arguments; false when it could not be started.
bool StartDetached(const std::string& program);

// Removes a job file that no spooler has claimed; false when it was already gone (claimed).
bool WithdrawJobFile(const std::string& jobFile);
// Removes the job file at the name when it holds the token (the hand-off's own, never one another
// hand-off wrote there); false when there was none of it to remove.
bool WithdrawOwnJobFile(const std::string& jobFile, const std::string& token);

// The whole hand-off: a running spooler, else the one in the application bundle at appPath, started
// and asked once it listens; a job not taken within the wait is withdrawn. True once the job was
// taken: answered "yes", or claimed by a spooler that gave no answer; a "no" is never taken.
bool HandOffJobFile(const std::string& jobFile, const std::string& appPath);
// The same with every step within the one wait that ends at end (clock time).
bool HandOffJobFile(const std::string& jobFile, const std::string& appPath, SpoolClock::Duration end,
                    const std::string& token = std::string());

// Listener side. Creates the socket folder (0700) when missing, checks it and listens, replacing
// a socket left behind; -1 on failure.
int ListenSpoolerSocket();
// Accepts one request: a peer of another user is closed at once. The path of the request in
// jobFile (its token in *token, empty when it names none) and the connection (to answer with
// AnswerRequest) in *connection; false when the request is malformed or does not arrive within the
// wait. Blocks until a peer connects.
bool AcceptOpenRequest(int listener, int* connection, std::string& jobFile,
                       SpoolClock::Duration wait = kHandOffWait, std::string* token = nullptr);

// The same without blocking, for a main loop that serves each connection from its own watch.
// Accepts one waiting connection (non-blocking, close-on-exec); -1 when none waits or the peer is
// another user's (closed at once).
int AcceptRequestConnection(int listener);
enum class RequestRead {
    kMore,   // the line is not complete yet
    kDone,   // jobFile holds the request's path (and *token its token, empty when it names none)
    kFailed, // malformed, overlong, or the peer closed first
};
// Reads what has arrived on the connection into buffer, without waiting.
RequestRead ReadRequest(int connection, std::string& buffer, std::string& jobFile,
                        std::string* token = nullptr);
// True while the asking side still waits for its answer (it has not closed its end): a request
// left behind by a peer that gave up must not claim a job file.
bool PeerWaits(int connection);
// Answers "yes" or "no" and closes the connection.
void AnswerRequest(int connection, bool taken);

} // namespace QXMosa
