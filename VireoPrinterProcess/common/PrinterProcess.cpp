// Command handlers of the printer process.
#include "PrinterProcess.h"

#include "SearchPrinter.h"

#include <iostream>

long PrinterProcess::GetPrinterList(std::vector<std::string>& /*tokens*/)
{
    std::vector<QXMosa::PrinterVO> printers;
    QXMosa::ISearchPrinter::Search(printers);
    std::string reply = std::to_string(printers.size());
    for (const QXMosa::PrinterVO& printer : printers) {
        reply += "," + printer.printerId + "," + printer.printerName + "," + printer.printerName;
    }
    std::cout << reply;
    return 0;
}
