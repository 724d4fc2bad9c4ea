// "AnalyzeIccProfile": colour space, connection space, channel counts and description of a profile.
#include "ImagingProcess.h"

#include "JsonParameter.h"
#include "color/ProfileHeader.h"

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

} // namespace

VIREO_ERR_CODE ImagingProcess::AnalyzeIccProfile(std::vector<std::string>& args)
{
    if (!knip::HasJobToken(args))
        return 5;
    JsonParameter job;
    VIREO_ERR_CODE code = job.Parse(knip::Token(args, 1));
    std::ostream& out = knip::Out();
    if (code != 0) {
        out << code << ",AnalyzeIccProfile";
        knip::EndLine();
        return code;
    }
    CProfileHeader header;
    out << 0 << ",AnalyzeIccProfile";
    // A file that is not a profile answers success without fields ("no profile").
    if (header.Open(job.srcPath().c_str())) {
        out << ',' << header.GetColorSpace() << ',' << header.GetChannel() << ',' << header.GetPCS() << ','
            << header.GetPCSChannel() << ',' << FieldText(header.GetDescription());
        header.Close();
    }
    knip::EndLine();
    return 0;
}
