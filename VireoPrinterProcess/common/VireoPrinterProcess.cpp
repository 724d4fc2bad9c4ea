// KNPP: reads command words from standard input, dispatches each to its handler and writes the
// replies to standard output until the input ends.
#include "CommandWord.h"
#include "PrinterProcess.h"
#include "StringTokenizer.h"
#include "TCreateMap.h"
#include "URLDecoder.h"
#include "VireoErrCode.h"

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

typedef long (*CommandFunction)(std::vector<std::string>&);

long sendPrintfile(std::vector<std::string>& tokens)
{
    return PrinterProcess::SendPrintfile(tokens);
}
long getPrinterList(std::vector<std::string>& tokens)
{
    return PrinterProcess::GetPrinterList(tokens);
}
long getPrinterStatus(std::vector<std::string>& tokens)
{
    return PrinterProcess::GetPrinterStatus(tokens);
}
long headCleaning(std::vector<std::string>& tokens)
{
    return PrinterProcess::HeadCleaning(tokens);
}
long nozzleCheck(std::vector<std::string>& tokens)
{
    return PrinterProcess::NozzleCheck(tokens);
}
long printerMonitoring(std::vector<std::string>& tokens)
{
    return PrinterProcess::PrinterMonitoring(tokens);
}

const std::map<std::string, CommandFunction> NativeProcessFunction =
    QXMosa::TCreateMap<std::string, CommandFunction>("SendPrintfile", sendPrintfile)(
        "GetPrinterList", getPrinterList)("GetPrinterStatus", getPrinterStatus)("HeadCleaning", headCleaning)(
        "NozzleCheck", nozzleCheck)("PrinterMonitoring", printerMonitoring);

long doRun(std::vector<std::string> tokens)
{
    std::map<std::string, CommandFunction>::const_iterator it = NativeProcessFunction.find(tokens[0]);
    if (it == NativeProcessFunction.end()) {
        return KnppErr::kMissingToken;
    }
    return it->second(tokens);
}

// A word past the bound keeps only its command name: a command answers it "5", as a word it cannot
// read; an unknown name gets no reply.
long AnswerUnreadable(const std::string& name)
{
    if (NativeProcessFunction.count(URLDecoder::decode(name)) == 0) {
        return KnppErr::kMissingToken;
    }
    std::cout << KnppErr::kMissingToken;
    return KnppErr::kOK;
}

} // namespace

int main()
{
    long result = 0;
    std::string word;
    bool tooLong = false;
    // Standard input is tied to standard output: a reply is flushed before the next word is read.
    while (QXMosa::ReadCommandWord(QXMosa::StandardInput(), word, tooLong)) {
        if (tooLong) {
            result = AnswerUnreadable(word);
            continue;
        }
        std::vector<std::string> tokens;
        QXMosa::StringTokenizer tokenizer(word, ",");
        while (tokenizer.hasMoreTokens()) {
            tokens.push_back(URLDecoder::decode(tokenizer.nextToken()));
        }
        if (tokens.empty()) {
            tokens.push_back(std::string());
        }
        try {
            result = doRun(tokens);
        } catch (...) {
            result = KnppErr::kUnexpected;
        }
    }
    std::cout.flush();
    return static_cast<int>(result);
}
