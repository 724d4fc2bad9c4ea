// What every loader must do with a file it cannot fully read: refuse it at one step, refuse every later
// step too, and never hand out a band that differs from the undamaged file's.
#pragma once

#include "ImageLoader.h"
#include "support/Fixtures.h"

#include <memory>
#include <string>
#include <vector>

namespace damaged {

using fixtures::Bytes;
using MakeLoader = std::unique_ptr<CI::MImageLoader> (*)();

// The step at which a loader refuses a file, in the order the steps run.
enum class Refusal {
    Open,   // Open is false
    Header, // Open is true, GetImgInfo is null
    Rows,   // the header reads, the whole image does not
    None,   // everything reads, exactly as from the undamaged file
};
const char* Name(Refusal r);

// The refusal expected of one damaged file: a step, or a range of steps where the outcome depends on the
// library build (libtiff repairs some strip tables, refuses others early).
struct Expect
{
    Refusal first;
    Refusal last;
    int mustRead;      // index of a reference band that must still read (Rows only), or -1
    bool finalRefusal; // a refused Open or header also refuses every later step
};
constexpr Expect At(Refusal r, int mustRead = -1)
{
    return {r, r, mustRead, true};
}
constexpr Expect Between(Refusal first, Refusal last)
{
    return {first, last, -1, true};
}
// Open is false, but the loader keeps the file and may still read it when asked.
constexpr Expect OpenOnly()
{
    return {Refusal::Open, Refusal::Open, -1, false};
}

// The undamaged file through the same loader: the whole image (one band of every row) and its bands of
// bandRows rows.
struct Reference
{
    long bandRows = 0;
    Bytes whole;
    std::vector<Bytes> bands;
};
Reference ReadReference(MakeLoader make, std::string const& path, long bandRows);

// Opens path with a new loader and checks it against expect and the reference. Failures name the case.
void Check(MakeLoader make, std::string const& name, std::string const& path, Expect const& expect,
           Reference const& reference);

// Writes bytes to dir/name+extension and checks that file.
void CheckBytes(MakeLoader make, std::string const& dir, std::string const& name,
                std::string const& extension, Bytes const& bytes, Expect const& expect,
                Reference const& reference);

template <typename Loader> std::unique_ptr<CI::MImageLoader> Make()
{
    return std::unique_ptr<CI::MImageLoader>(new Loader);
}

} // namespace damaged
