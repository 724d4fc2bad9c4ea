// "AnalyzeIccProfile": colour space, connection space, channel counts and description of a profile.
#include "ImagingProcess.h"

#include "color/ProfileHeader.h"
#include "commands/CommandSupport.h"

#include <iostream>

namespace {

// The description travels as one field of one reply line: line breaks and commas become blanks.
std::string FieldText(const char* text)
{
    std::string s = text ? text : "";
    for (char& c : s)
        if (c == '\r' || c == '\n' || c == ',')
            c = ' ';
    return s;
}

VIREO_ERR_CODE Analyze(JsonParameter& job)
{
    std::ostream& out = knip::Out();
    CProfileHeader header;
    const bool opened = header.Open(job.srcPath().c_str());
    const std::string description = opened ? FieldText(header.GetDescription()) : std::string();
    out << KnipErr::kOK << ",AnalyzeIccProfile";
    // A file that is not a profile answers success without fields ("no profile").
    if (opened) {
        out << ',' << header.GetColorSpace() << ',' << header.GetChannel() << ',' << header.GetPCS() << ','
            << header.GetPCSChannel() << ',' << description;
        header.Close();
    }
    knip::EndLine();
    return KnipErr::kOK;
}

} // namespace

VIREO_ERR_CODE ImagingProcess::AnalyzeIccProfile(std::vector<std::string>& args)
{
    return commands::JobCommand(args, ",AnalyzeIccProfile", Analyze);
}
