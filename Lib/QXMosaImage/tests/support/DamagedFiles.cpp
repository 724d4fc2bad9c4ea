// The damaged-file check shared by the loader tests.
#include "support/DamagedFiles.h"

#include <gtest/gtest.h>

namespace damaged {

namespace {

// Compares what a loader makes of a damaged file with what it made of the undamaged one.
// ReadReference records the whole image and its bands from the good file; CheckBytes writes a
// damaged variant and passes it to Check, which opens it with a fresh loader and notes the first
// step that refuses. Check then tests that step against the expected range and probes the later
// steps or the single bands. Pixel data is copied out of the loader straight after each read, so a
// comparison does not depend on what later calls do to the loader's buffer.
Bytes Copy(CI::CImageData const* d)
{
    return Bytes(d->buffer, d->buffer + d->length);
}

} // namespace

const char* Name(Refusal r)
{
    switch (r) {
    case Refusal::Open:
        return "open";
    case Refusal::Header:
        return "header";
    case Refusal::Rows:
        return "rows";
    default:
        return "none";
    }
}

// bandRows must be positive, or the band loop would not advance. The last band may ask for rows
// past the end: with height 10 and bandRows 4 the requests start at rows 0, 4 and 8, the last one
// for 4 rows though 2 remain.
Reference ReadReference(MakeLoader make, std::string const& path, long bandRows)
{
    Reference ref;
    ref.bandRows = bandRows;
    std::unique_ptr<CI::MImageLoader> loader = make();
    EXPECT_TRUE(loader->Open(path)) << path;
    CI::TImageInfo* info = loader->GetImgInfo();
    EXPECT_NE(nullptr, info) << path;
    if (!info)
        return ref;
    CI::CImageData* whole = loader->GetImgData(0, info->height);
    EXPECT_NE(nullptr, whole) << path;
    if (whole)
        ref.whole = Copy(whole);
    for (long row = 0; row < info->height; row += bandRows) {
        CI::CImageData* band = loader->GetImgData(row, bandRows);
        EXPECT_NE(nullptr, band) << path << " " << row;
        // A failed band still adds an empty entry, so that index b keeps meaning row b * bandRows.
        ref.bands.push_back(band ? Copy(band) : Bytes());
    }
    return ref;
}

void Check(MakeLoader make, std::string const& name, std::string const& path, Expect const& expect,
           Reference const& reference)
{
    SCOPED_TRACE(name);
    std::unique_ptr<CI::MImageLoader> loader = make();
    Refusal got = Refusal::None;
    CI::TImageInfo* info = nullptr;
    // Each step runs only if the one before it succeeded, so got ends up as the earliest refusal.
    if (!loader->Open(path)) {
        got = Refusal::Open;
    } else if (!(info = loader->GetImgInfo())) {
        got = Refusal::Header;
    } else {
        CI::CImageData* whole = loader->GetImgData(0, info->height);
        if (!whole) {
            got = Refusal::Rows;
        } else {
            EXPECT_EQ(reference.whole, Copy(whole)) << "the whole image reads, but not as the undamaged file";
        }
    }
    // Relies on the enumerators being declared in step order: Between(Header, Rows) accepts those
    // two and rejects Open and None.
    EXPECT_TRUE(expect.first <= got && got <= expect.last)
        << "refused at " << Name(got) << ", expected " << Name(expect.first) << " to " << Name(expect.last);

    if (got <= Refusal::Header) {
        if (!expect.finalRefusal) {
            loader->GetImgInfo(); // whatever it gives, it gives without a crash
            loader->GetImgData(0, 1);
            return;
        }
        if (got == Refusal::Open) {
            EXPECT_EQ(nullptr, loader->GetImgInfo());
        }
        EXPECT_EQ(nullptr, loader->GetImgData(0, 0));
        EXPECT_EQ(nullptr, loader->GetImgData(0, 1));
        return;
    }

    // Each band is refused or exactly the undamaged file's; none is padded with invented rows.
    int firstRead = -1;
    for (size_t b = 0; b < reference.bands.size(); ++b) {
        CI::CImageData* band =
            loader->GetImgData(static_cast<long>(b) * reference.bandRows, reference.bandRows);
        // If the whole image was read, each band must read too; after a Rows refusal a band may be
        // null, but one that is returned must match.
        if (got == Refusal::None) {
            EXPECT_NE(nullptr, band) << "band " << b;
        }
        if (!band)
            continue;
        EXPECT_EQ(reference.bands[b], Copy(band)) << "band " << b;
        if (firstRead < 0)
            firstRead = static_cast<int>(b);
    }
    // ASSERT leaves Check at once, which keeps the null band from being copied.
    if (expect.mustRead >= 0) {
        CI::CImageData* band = loader->GetImgData(expect.mustRead * reference.bandRows, reference.bandRows);
        ASSERT_NE(nullptr, band) << "band " << expect.mustRead << " must still read";
        EXPECT_EQ(reference.bands[expect.mustRead], Copy(band));
    }
    // A refused band leaves the loader usable: a band that read before reads again, unchanged.
    if (firstRead >= 0) {
        CI::CImageData* again = loader->GetImgData(firstRead * reference.bandRows, reference.bandRows);
        ASSERT_NE(nullptr, again) << "band " << firstRead << " again";
        EXPECT_EQ(reference.bands[firstRead], Copy(again));
    }
    EXPECT_TRUE(loader->Close());
}

// The name serves both as the file name and as the label in failure messages, so it must be usable
// in a path.
void CheckBytes(MakeLoader make, std::string const& dir, std::string const& name,
                std::string const& extension, Bytes const& bytes, Expect const& expect,
                Reference const& reference)
{
    std::string path = dir + "/" + name + extension;
    fixtures::WriteFile(path, bytes);
    Check(make, name, path, expect, reference);
}

} // namespace damaged
