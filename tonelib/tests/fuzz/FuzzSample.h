// The sample model for the tone fuzz targets: its print modes and one provider over its tone file.
#pragma once

#include "htres/HTResource.h"

#include <string>
#include <vector>

namespace tonefuzz {

struct Mode
{
    int inkSet, ht, hres, vres, bits;
};
constexpr Mode kModes[] = {{1, 3, 720, 720, 1},  {1, 6, 720, 720, 2},  {1, 3, 1440, 720, 2},
                           {1, 5, 1440, 720, 1}, {34, 3, 720, 720, 2}, {34, 6, 1440, 720, 2}};
constexpr int kIntents[] = {0, 1, 7, 12};

// The provider of the sample tone file, made once per process; null when it cannot be opened.
inline CHTResourceController* SampleProvider()
{
    static const std::string file =
        std::string(LW_MODULE_DIR) + "03R/QXRN_JAR_03R.tdf"; // the provider keeps the path
    static CHTResourceController* ctrl = [] {
        auto* c = new CHTResourceController;
        return c->Initialize(0, file.c_str(), nullptr) == 0 ? c : nullptr;
    }();
    return ctrl;
}

// Values of earlier runs kept by key for later runs (the colour tables they rebuilt, offered as a
// later run's peer): the last four keys, the oldest going first; `Release` ends a value when it is
// replaced, dropped or the process ends.
template <class T, void (*Release)(T&)> class Kept
{
public:
    Kept() = default;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    ~Kept()
    {
        for (Entry& e : kept_)
            Release(e.value);
    }
    // The value kept for key, or null.
    const T* Find(int key) const
    {
        for (const Entry& e : kept_)
            if (e.key == key)
                return &e.value;
        return nullptr;
    }
    // Keeps value for key in place of the one kept before, or of the oldest.
    void Keep(int key, const T& value)
    {
        for (Entry& e : kept_)
            if (e.key == key) {
                Release(e.value);
                e.value = value;
                return;
            }
        if (kept_.size() == 4) {
            Release(kept_.front().value);
            kept_.erase(kept_.begin());
        }
        kept_.push_back({key, value});
    }

private:
    struct Entry
    {
        int key;
        T value;
    };
    std::vector<Entry> kept_;
};

} // namespace tonefuzz
