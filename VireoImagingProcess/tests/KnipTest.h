// What KNIP's end-to-end tests share: a private folder with a copy of the module directory holding
// KNIP, and the command words they send.
#pragma once

#include "ChildProcess.h"
#include "ImageModel.h"
#include "TestFiles.h"
#include "URLEncoder.h"
#include "io/PngWriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

class KnipTest : public ::testing::Test
{
protected:
    // entries: what of the module directory the test copies (printer folders for jobs that print).
    explicit KnipTest(std::vector<std::string> entries = {"KNIP"}) : entries_(std::move(entries)) {}

    void SetUp() override
    {
        module = lwtest::CopyModuleDir(LW_MODULE_DIR, dir.File("module"), entries_);
        ASSERT_FALSE(module.empty());
        knip = module + "KNIP";
    }

    // One word: the command name and the percent-encoded job text.
    static std::string Word(const std::string& name, const std::string& json)
    {
        return name + "," + URLEncoder::encode(json) + "\n";
    }
    // The result lines of KNIP's output, progress and part lines left out.
    static std::vector<std::string> ResultLines(const std::string& out)
    {
        std::vector<std::string> results;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind('-', 0) != 0)
                results.push_back(line);
        return results;
    }
    // KNIP's result lines for the words of input.
    std::vector<std::string> Results(const std::string& input) const
    {
        return ResultLines(lwtest::RunProgram(knip, input).out);
    }
    // A quoted path in the test folder.
    std::string Q(const std::string& name) const { return "\"" + dir.File(name) + "\""; }

    // Writes a PNG of h copies of row to the test folder, as info describes it.
    void WriteRows(const std::string& name, CI::TImageInfo& info, long h,
                   std::vector<unsigned char> row) const
    {
        CI::CPngWriter writer;
        ASSERT_TRUE(writer.Open(dir.File(name)));
        writer.SetImgInfo(&info);
        ASSERT_TRUE(writer.WriteInfo());
        for (long y = 0; y < h; ++y)
            ASSERT_TRUE(writer.WriteLineData(row.data()));
        ASSERT_TRUE(writer.Close());
    }

    lwtest::TempDir dir;
    std::string module; // the module copy, ending in "/"
    std::string knip;   // the KNIP program of the module copy

private:
    std::vector<std::string> entries_;
};
