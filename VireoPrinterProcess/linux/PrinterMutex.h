// The process-wide printer lock hook of the print-file hand-off. On this platform it locks
// nothing: hand-offs are not serialised between processes.
#pragma once

class IPrinterMutex
{
public:
    virtual ~IPrinterMutex() { Finish(); }

    // The single object, built and initialised at the first call, finished at exit.
    static IPrinterMutex* GetInstance();
    void Initialize() {}
    void Finish() {}
    // 0: the lock is held.
    long PrinterLock() { return 0; }
    void PrinterUnLock() {}

protected:
    IPrinterMutex() = default;
};
