// Custom-media file names.
#include "ZOD2Common/QXMCFilePathCtrl.h"

// Builds the .tdf path of a custom-media file from the folder kept by Initialize; only kind 1 puts
// the number in the name.
int CQXMCFilePathCtrl::Initialize(const char* folder)
{
    m_folder = folder ? folder : "";
    return 1;
}

void CQXMCFilePathCtrl::Finalize()
{
    m_folder.clear();
}

int CQXMCFilePathCtrl::GetFilePath(int number, int kind, std::string& path) const
{
    std::string name;
    if (kind == 0) {
        if (m_folder.find('/') == std::string::npos)
            return 0;
        name = "qxmc_pmi";
    } else if (kind == 1) {
        if (m_folder.empty()) // the name would land in the root folder
            return 0;
        name = "qxmc_rsp" + std::to_string(number);
    } else {
        return 0;
    }
    path = m_folder;
    // Both kinds have refused an empty folder by now, which back() requires.
    if (path.back() != '/')
        path += '/';
    path += name;
    path += ".tdf";
    return 1;
}
