// What the command handlers of this folder share: the opening of a job command (token check, job
// parse, exception guard) and the bare failure reply.
#pragma once

#include "JsonParameter.h"
#include "VireoImagingProcess.h"
#include "lw/Guard.h"

namespace commands {

// Parses token 1 into job. When reply is given, a failure writes the bare reply ("<code><reply>").
inline VIREO_ERR_CODE ParseJob(const std::vector<std::string>& args, JsonParameter& job, const char* reply)
{
    const VIREO_ERR_CODE code = job.Parse(knip::Token(args, 1));
    if (code != KnipErr::kOK && reply) {
        knip::Out() << code << reply;
        knip::EndLine();
    }
    return code;
}

// Runs body(job) on the parsed job; a parse failure is the result (bare reply written when given).
template <typename Body>
VIREO_ERR_CODE WithParsedJob(const std::vector<std::string>& args, const char* reply, Body& body)
{
    JsonParameter job;
    const VIREO_ERR_CODE code = ParseJob(args, job, reply);
    return code != KnipErr::kOK ? code : body(job);
}

// Runs a body that writes its own reply; when it throws instead, answers in the bare shape.
template <typename Body> VIREO_ERR_CODE AnsweredOnThrow(const char* reply, Body body)
{
    bool threw = false;
    const VIREO_ERR_CODE code = lw::Guarded(KnipErr::kGuardCodes, body, &threw);
    if (threw) {
        knip::Out() << code << reply;
        knip::EndLine();
    }
    return code;
}

// A command that answers from inside body(job): without the job token kBadRequest and no reply; a job
// that does not parse, or a body that throws, gets the bare reply.
template <typename Body>
VIREO_ERR_CODE JobCommand(const std::vector<std::string>& args, const char* reply, Body body)
{
    if (!knip::HasJobToken(args))
        return KnipErr::kBadRequest;
    return AnsweredOnThrow(reply, [&] { return WithParsedJob(args, reply, body); });
}

// For a command that writes its reply afterwards from the result: kBadRequest without the job token,
// else body(job) on the parsed job, its exceptions mapped to codes.
template <typename Body> VIREO_ERR_CODE GuardedJob(const std::vector<std::string>& args, Body body)
{
    if (!knip::HasJobToken(args))
        return KnipErr::kBadRequest;
    return lw::Guarded(KnipErr::kGuardCodes, [&] { return WithParsedJob(args, nullptr, body); });
}

} // namespace commands
