// The kernel templates behind the kernel tables: one walk per form over input channels D, ink
// count N and variant flags F; the tables hold their instantiations. Each table is made in a unit
// of its own (TnkKernels<D>D<variant>.cpp), so that the kernels compile in parallel.
#pragma once

#include <array>

#include "tnk/TnkColorKernels.h"

template <int D, int N, unsigned F>
void TNKColorConvertNormal(const _PXCL2LutColorDataInfo* const* lut_set, const void* table,
                           _IntermediateInfo* rec, uint32_t seed, int po, int es, int h,
                           const _InputDataType* in, const uint8_t** intents, int io, int sx, int ex);

template <int D, int N, unsigned F>
void TNKColorConvertExpandH2NxV2(const _PXCL2LutColorDataInfo* const* lut_set, const void* table,
                                 _IntermediateInfo* rec, uint32_t seed, int po, int es, int h,
                                 const _InputDataType* in, const uint8_t** intents, int io, int sx, int ex);

// Ink counts of the rows of the three- and four-input tables, in table order.
template <int... Ns> struct InkList
{
};
using Inks3D = InkList<1, 4, 5, 6, 7, 8, 9, 10, 12>;
using Inks4D = InkList<4, 5, 6, 7, 8, 9, 10, 12>;

namespace tnkcc {

constexpr _ColorCvtClrFuncTable kEndRow{-1, nullptr, nullptr, nullptr};

// Row makers: the ExpandH2NxV2 slot and the Normal slot of one ink count.
template <int D, unsigned F> struct PairRow
{
    template <int N> static constexpr _ColorCvtClrFuncTable Row()
    {
        return {N, &TNKColorConvertExpandH2NxV2<D, N, F>, &TNKColorConvertNormal<D, N, F>, nullptr};
    }
};
// The block kernel in both slots (the user-colour tables).
template <int D, unsigned F> struct SameRow
{
    template <int N> static constexpr _ColorCvtClrFuncTable Row()
    {
        return {N, &TNKColorConvertNormal<D, N, F>, &TNKColorConvertNormal<D, N, F>, nullptr};
    }
};
// Rows of a variant that has no 1-ink member: the 1-ink row is there with both slots null, so the
// controller finds the ink count but no kernel.
template <class Kind> struct NoOneInk
{
    template <int N> static constexpr _ColorCvtClrFuncTable Row()
    {
        if constexpr (N == 1)
            return {N, nullptr, nullptr, nullptr};
        else
            return Kind::template Row<N>();
    }
};

template <class Kind, int... Ns>
constexpr std::array<_ColorCvtClrFuncTable, sizeof...(Ns) + 1> MakeTable(InkList<Ns...>)
{
    return {{Kind::template Row<Ns>()..., kEndRow}};
}

} // namespace tnkcc
