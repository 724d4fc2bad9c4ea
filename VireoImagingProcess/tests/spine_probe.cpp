// KNIP's spine with a table of test commands, run over real pipes by the end-to-end tests.
#include "StdUtil.h"
#include "URLEncoder.h"
#include "VireoImagingProcess.h"
#include "Wait.h"

#include <chrono>
#include <thread>

namespace {

// Echo: the token count, then each token percent-encoded, so every byte shows.
VIREO_ERR_CODE Echo(std::vector<std::string>& args)
{
    knip::Out() << args.size();
    for (const std::string& token : args)
        knip::Out() << "," << URLEncoder::encode(token);
    knip::EndLine();
    return static_cast<VIREO_ERR_CODE>(args.size());
}

// Wait: announces itself, then polls the cancel flag like a band loop until a signal arrives.
VIREO_ERR_CODE Wait(std::vector<std::string>&)
{
    knip::WriteLine("waiting");
    for (int i = 0; i < lwtest::HangSeconds() * 500 && !knip::Cancelled(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    knip::WriteLine(knip::Cancelled() ? "cancelled" : "not cancelled");
    return 3;
}

// Flag: the cancel flag as the command sees it when it starts.
VIREO_ERR_CODE Flag(std::vector<std::string>&)
{
    knip::WriteLine(QXMosa::StdUtil::Format("flag %d", static_cast<int>(TERMINATE_SIGNAL)));
    return 0;
}

} // namespace

int main()
{
    const knip::CommandMap commands{{"Echo", &Echo}, {"Wait", &Wait}, {"Flag", &Flag}};
    return knip::KnipMain(commands);
}
