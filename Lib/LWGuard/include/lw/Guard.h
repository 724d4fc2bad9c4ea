// One place that turns exceptions into integer results: a thrown code stays itself, running out of
// memory becomes the caller's out-of-memory code, anything else the caller's unknown code.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace lw {

// The codes a guarded call maps to. Code is the integer result type of the component.
template <class Code> struct GuardCodes
{
    Code noMemory; // std::bad_alloc
    Code unknown;  // anything not otherwise recognised
};

namespace detail {
// A thrown exception that carries its own code: either the code itself (thrown by value) or an
// object with GetCode().
template <class Code, class Thrown, class = void> struct HasGetCode : std::false_type
{
};
template <class Code, class Thrown>
struct HasGetCode<Code, Thrown, std::void_t<decltype(std::declval<const Thrown&>().GetCode())>>
    : std::true_type
{
};
} // namespace detail

// Runs body() and returns its result. Thrown is the component's exception: a plain code type thrown
// by value (throw 17;) or an exception class with GetCode(). *threw, when given, tells whether the
// result came from an exception (so no reply or output has been written by the body).
template <class Code, class Thrown = Code, class Body>
Code Guarded(GuardCodes<Code> codes, Body&& body, bool* threw = nullptr) noexcept
{
    if (threw)
        *threw = true;
    try {
        Code result = static_cast<Code>(std::forward<Body>(body)());
        if (threw)
            *threw = false;
        return result;
    } catch (const Thrown& e) {
        if constexpr (detail::HasGetCode<Code, Thrown>::value)
            return static_cast<Code>(e.GetCode());
        else
            return static_cast<Code>(e);
    } catch (const std::bad_alloc&) {
        return codes.noMemory;
    } catch (...) {
        return codes.unknown;
    }
}

// The same for a body that returns nothing: success is the given code.
template <class Code, class Thrown = Code, class Body>
Code GuardedVoid(GuardCodes<Code> codes, Code success, Body&& body) noexcept
{
    return Guarded<Code, Thrown>(codes, [&]() -> Code {
        std::forward<Body>(body)();
        return success;
    });
}

} // namespace lw
