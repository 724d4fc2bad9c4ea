// What KNIP's command handlers share: the result code, token access, reply output and the
// cancel flag. The command table itself is in CommandTable.cpp.
#pragma once

#include "TerminateSignal.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

// A command's result: 0 success, else the failure code written as the reply's first field.
// Thrown by value inside a command to end it with that code.
#include "VireoErrCode.h"

namespace knip {

// A command handler: takes the decoded tokens (token 0 the command name, token 1 the job text).
using CommandHandler = VIREO_ERR_CODE (*)(std::vector<std::string>& args);

struct CommandEntry
{
    const char* name;       // exact, case-sensitive command name
    CommandHandler handler; // writes its own reply
};

// Command name to handler, built from the entries of CommandTable.cpp.
using CommandMap = std::map<std::string, CommandHandler>;
const CommandMap& NativeProcessFunction();

// True when the word carried the job token (token 1).
inline bool HasJobToken(const std::vector<std::string>& args)
{
    return args.size() >= 2;
}

// Token i, or the empty text when the word had fewer tokens.
const std::string& Token(const std::vector<std::string>& args, std::size_t i);

// Standard output, where replies and progress lines go. Every line ends with EndLine.
std::ostream& Out();
// Ends the current line: a line feed and a flush, so the controlling application sees it at once.
void EndLine();
// Writes text as one complete line.
void WriteLine(const std::string& text);

// True once a termination signal arrived during the running command; band loops poll it at
// band boundaries and stop there.
inline bool Cancelled()
{
    return TERMINATE_SIGNAL != 0;
}

// Runs one decoded word: clears the cancel flag, looks up token 0 and calls its handler.
// -1 (and no output) for an unknown command.
long doRun(const CommandMap& commands, std::vector<std::string>& args);
// The read loop over whitespace-separated words; returns the last command's result (0 for none).
long RunServer(std::istream& in, const CommandMap& commands);
// Installs the signal handler for SIGABRT, SIGTERM and SIGINT (restarting interrupted reads) and
// unblocks the three.
void InstallSignalHandler();
// The program: signal handler, read loop on standard input, last result as exit status.
int KnipMain(const CommandMap& commands);

} // namespace knip
