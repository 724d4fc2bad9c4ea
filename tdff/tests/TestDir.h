// Test helper: a private temporary folder removed at the end of the test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class TestDir
{
public:
    TestDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tdfftest.XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        m_path = made != nullptr ? made : "";
    }
    ~TestDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
