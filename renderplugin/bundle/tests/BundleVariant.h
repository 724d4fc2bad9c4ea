// Model variants for bundle tests: the sample model's description, edited, written by the model kit
// over the model folder of a module copy; and the log files an instance writes into a folder.
#pragma once

#include <algorithm>

#include "ModelKit.h"
#include "TestFiles.h"

#include <dirent.h>
#include <functional>
#include <string>
#include <vector>

namespace bundletest {

// The sample model's description as JSON.
inline picojson::value SampleDescription()
{
    picojson::value v;
    picojson::parse(v, lwtest::ReadFile(std::string(LW_SOURCE_DIR) + "/samples/models/03R.json"));
    return v;
}

// The print-mode index part of a description.
inline picojson::object& PrintModeIndex(picojson::value& description)
{
    return description.get<picojson::object>()["print_mode_index"].get<picojson::object>();
}

// The parameter record of id in a description (null when there is none).
inline picojson::object* Parameter(picojson::value& description, int id)
{
    for (picojson::value& p : PrintModeIndex(description)["parameters"].get<picojson::array>()) {
        picojson::object& o = p.get<picojson::object>();
        if (static_cast<int>(o["id"].get<double>()) == id)
            return &o;
    }
    return nullptr;
}

// Removes the parameter records of the given ids from a description's index.
inline void EraseParameters(picojson::value& description, std::initializer_list<int> ids)
{
    auto& params = PrintModeIndex(description)["parameters"].get<picojson::array>();
    for (auto it = params.begin(); it != params.end();) {
        const int id = static_cast<int>(it->get<picojson::object>()["id"].get<double>());
        it = std::find(ids.begin(), ids.end(), id) != ids.end() ? params.erase(it) : it + 1;
    }
}

// The print-mode numbers of the sample model, in the order of its description.
inline std::vector<int> SampleModes()
{
    picojson::value d = SampleDescription();
    std::vector<int> modes;
    for (picojson::value& m : PrintModeIndex(d)["modes"].get<picojson::array>())
        modes.push_back(static_cast<int>(m.get<picojson::object>()["number"].get<double>()));
    return modes;
}

inline picojson::value Ints(std::initializer_list<int> values)
{
    picojson::array a;
    for (int v : values)
        a.emplace_back(static_cast<double>(v));
    return picojson::value(a);
}

// Writes the edited sample model over folder; the empty text on success, else why not.
inline std::string WriteVariant(const std::string& folder, const std::function<void(picojson::value&)>& edit)
{
    picojson::value v = SampleDescription();
    edit(v);
    try {
        return modelkit::WriteModel(folder, modelkit::BuildModel(v.serialize()));
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The content of the one file in folder whose name ends with suffix ("API.log"); empty when none.
inline std::string ReadLogFile(const std::string& folder, const std::string& suffix)
{
    std::string text;
    for (const std::string& name : lwtest::ListFolder(folder))
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            text = lwtest::ReadFile(folder + "/" + name);
    return text;
}

} // namespace bundletest
