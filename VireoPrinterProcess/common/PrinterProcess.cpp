// Command handlers of the printer process.
#include "PrinterProcess.h"

#include "PrinterControl.h"
#include "SearchPrinter.h"
#include "StatusReply.h"
#include "VireoErrCode.h"

#include <lw/Guard.h>

#include <climits>
#include <iostream>

namespace {

// Turns the decoded words of one command into typed arguments, runs the operation and writes its
// reply to standard output. Token 0 is the command name, so arguments start at token 1 and the
// size checks count the name too. Handlers that answer with a bare code share one template, while
// the status, list and print-file replies are put together by their own handlers. The outcome
// travels in the written reply, not in the return value.
const lw::GuardCodes<long> kGuardCodes = {KnppErr::kUnexpected, KnppErr::kUnexpected};

// The handler's argument check and its operation under one guard; the result code is the reply.
template <class Operation>
void ReplyCode(std::vector<std::string>& tokens, std::size_t needed, Operation operation)
{
    const long result = lw::Guarded<long, VIREO_ERR_CODE>(kGuardCodes, [&]() -> long {
        if (tokens.size() < needed) {
            // The cast gives the exception the type the guard is instantiated for, so the code
            // itself becomes the reply.
            throw static_cast<VIREO_ERR_CODE>(KnppErr::kMissingToken);
        }
        return operation();
    });
    std::cout << result;
}

} // namespace

// Leading spaces are not skipped: "-12abc" gives -12, while " 5" and "" give 0.
int ReadIntArgument(const std::string& token)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) {
        negative = token[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        // Digits stop counting once value has passed 2147483648, so it stays below 21474836490 and
        // cannot overflow long long. "99999999999" halts at 9999999999 and is then held at
        // INT_MAX.
        if (value <= static_cast<long long>(INT_MAX) + 1) {
            value = value * 10 + (token[i] - '0');
        }
    }
    value = negative ? -value : value;
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

long PrinterProcess::SendPrintfile(std::vector<std::string>& tokens)
{
    if (tokens.size() < 7) {
        std::cout << KnppErr::kMissingToken;
        return 0;
    }
    const long result = lw::Guarded<long, VIREO_ERR_CODE>(kGuardCodes, [&]() {
        return QXMosa::PrinterControl::SendPrintfile(tokens[1], tokens[2], ReadIntArgument(tokens[3]),
                                                     tokens[4], ReadIntArgument(tokens[5]),
                                                     ReadIntArgument(tokens[6]));
    });
    std::cout << result << ",SendPrintfile" << std::endl;
    return 0;
}

long PrinterProcess::GetPrinterList(std::vector<std::string>& /*tokens*/)
{
    std::vector<QXMosa::PrinterVO> printers;
    QXMosa::ISearchPrinter::Search(printers);
    // Two printers give "2,id1,a,a,id2,b,b"; none gives "0".
    std::string reply = std::to_string(printers.size());
    for (const QXMosa::PrinterVO& printer : printers) {
        reply += "," + printer.printerId + "," + printer.printerName + "," + printer.printerName;
    }
    std::cout << reply;
    return 0;
}

long PrinterProcess::GetPrinterStatus(std::vector<std::string>& tokens)
{
    if (tokens.size() < 2) {
        return 0;
    }
    std::string reply;
    // Running out of memory while the list is built answers the failure line.
    const long result = lw::Guarded<long, VIREO_ERR_CODE>(kGuardCodes, [&]() {
        std::vector<std::string> list;
        const long code = QXMosa::PrinterControl::GetPrinterStatus(
            tokens[1], list, tokens.size() >= 3 ? tokens[2] : std::string());
        // The text is built inside the guard and written only afterwards, so a failure midway
        // never leaves half a list ahead of the failure line.
        if (code == KnppErr::kOK) {
            reply = QXMosa::StatusListText(list);
        }
        return code;
    });
    if (result != KnppErr::kOK) {
        std::cout << QXMosa::kStatusFailureLine;
    } else {
        std::cout << reply;
    }
    return 0;
}

long PrinterProcess::HeadCleaning(std::vector<std::string>& tokens)
{
    ReplyCode(tokens, 2, [&]() { return QXMosa::PrinterControl::HeadCleaning(tokens[1]); });
    return 0;
}

long PrinterProcess::NozzleCheck(std::vector<std::string>& tokens)
{
    ReplyCode(tokens, 3,
              [&]() { return QXMosa::PrinterControl::NozzleCheck(tokens[1], ReadIntArgument(tokens[2])); });
    return 0;
}

long PrinterProcess::PrinterMonitoring(std::vector<std::string>& tokens)
{
    ReplyCode(tokens, 4, [&]() {
        // A start flag without leading digits reads as 0 and therefore stops monitoring.
        return QXMosa::PrinterControl::PrinterMonitoring(tokens[1], tokens[2], ReadIntArgument(tokens[3]));
    });
    return 0;
}
