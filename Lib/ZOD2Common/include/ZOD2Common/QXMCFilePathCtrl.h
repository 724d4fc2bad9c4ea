// Custom-media file names: the render plug-in's custom-media index and the tone library's override
// files live in one folder named by a parameter.
#pragma once

#include <string>

class CQXMCFilePathCtrl
{
public:
    // Keeps a copy of the folder text; 1.
    int Initialize(const char* folder);
    // Forgets the folder.
    void Finalize();
    // kind 0: "<folder>/qxmc_pmi.tdf" (0 when the folder has no "/");
    // kind 1: "<folder>/qxmc_rsp<number>.tdf" (0 for an empty folder); 0 for any other kind.
    int GetFilePath(int number, int kind, std::string& path) const;
    int GetFilePath(int kind, std::string& path) const { return GetFilePath(0, kind, path); }

private:
    std::string m_folder; // the folder text
};
