// What the command handlers of this folder share: job parsing with the bare failure reply, and the
// mapping of exceptions to result codes.
#pragma once

#include "JsonParameter.h"
#include "VireoImagingProcess.h"

#include <new>

namespace commands {

// Parses token 1 into job. A failure writes the bare reply ("<code><reply>") and returns the code.
inline VIREO_ERR_CODE ParseJob(const std::vector<std::string>& args, JsonParameter& job, const char* reply)
{
    const VIREO_ERR_CODE code = job.Parse(knip::Token(args, 1));
    if (code != 0) {
        knip::Out() << code << reply;
        knip::EndLine();
    }
    return code;
}

// Runs body: out of memory gives 6, a thrown result code its value, anything else 7. *threw tells
// whether the code came from an exception, so the caller knows no reply has been written.
template <typename Body> VIREO_ERR_CODE Guarded(Body body, bool* threw = nullptr)
{
    VIREO_ERR_CODE code = 7;
    try {
        code = body();
        if (threw)
            *threw = false;
        return code;
    } catch (const std::bad_alloc&) {
        code = 6;
    } catch (VIREO_ERR_CODE c) {
        code = c;
    } catch (...) {
        code = 7;
    }
    if (threw)
        *threw = true;
    return code;
}

// Runs a body that writes its own reply; when it throws instead, answers in the bare shape.
template <typename Body> VIREO_ERR_CODE AnsweredOnThrow(const char* reply, Body body)
{
    bool threw = false;
    const VIREO_ERR_CODE code = Guarded(body, &threw);
    if (threw) {
        knip::Out() << code << reply;
        knip::EndLine();
    }
    return code;
}

} // namespace commands
