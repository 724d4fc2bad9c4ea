// KNIP's spine: the read loop, token decoding, dispatch, the signal handler and exit status.
#include "VireoImagingProcess.h"

#include "CommandWord.h"
#include "StringTokenizer.h"
#include "URLDecoder.h"
#include "lw/Guard.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace knip {
namespace {

extern "C" void handler(int)
{
    QXMosa::RaiseTerminate();
}

} // namespace

const std::string& Token(const std::vector<std::string>& args, std::size_t i)
{
    static const std::string empty;
    return i < args.size() ? args[i] : empty;
}

std::ostream& Out()
{
    return std::cout;
}

void EndLine()
{
    std::cout << '\n' << std::flush;
}

void WriteLine(const std::string& text)
{
    std::cout << text;
    EndLine();
}

long doRun(const CommandMap& commands, std::vector<std::string>& args)
{
    if (args.empty())
        return KnipErr::kProgress;
    const auto it = commands.find(args[0]);
    if (it == commands.end())
        return KnipErr::kProgress;
    // A signal cancels only the command that is running when it arrives.
    TERMINATE_SIGNAL = 0;
    QXMosa::EnterCommand(args[0]);
    return lw::Guarded(KnipErr::kGuardCodes, [&] { return it->second(args); });
}

long RunServer(std::istream& in, const CommandMap& commands)
{
    long last = 0;
    std::string word;
    bool tooLong = false;
    while (QXMosa::ReadCommandWord(in, word, tooLong)) {
        std::vector<std::string> args;
        if (tooLong) {
            // Only the command name of a word past the bound is kept. Its command runs with a job text
            // that cannot be read (the empty text): each answers 5 in its own reply, and an unknown
            // name gets none.
            args = {URLDecoder::decode(word), std::string()};
        } else {
            QXMosa::StringTokenizer tokens(word, ",");
            if (tokens.countTokens() == 0)
                continue;
            while (tokens.hasMoreTokens())
                args.push_back(URLDecoder::decode(tokens.nextToken()));
        }
        last = doRun(commands, args);
    }
    return last;
}

void InstallSignalHandler()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // A caught signal must not break the blocking read of standard input.
    action.sa_flags = SA_RESTART;
    sigset_t caught;
    sigemptyset(&caught);
    for (int signalNumber : {SIGABRT, SIGTERM, SIGINT}) {
        sigaction(signalNumber, &action, nullptr);
        sigaddset(&caught, signalNumber);
    }
    // A parent may start the server with these blocked, so that none ends it before the handler is
    // in place; one that came meanwhile is taken now.
    sigprocmask(SIG_UNBLOCK, &caught, nullptr);
    // A write past a file-size limit or into a closed pipe fails with its error and the command
    // answers it; the signals would end the server.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

int KnipMain(const CommandMap& commands)
{
    InstallSignalHandler();
    // Test only: holds a command at a cancel point until a signal comes (TerminateSignal.h).
    QXMosa::ArmCancelPause(std::getenv("LW_KNIP_PAUSE_AT"));
    const long last = RunServer(QXMosa::StandardInput(), commands);
    return static_cast<int>(last);
}

} // namespace knip
