// Result codes at the host boundary.
//
// Every operation on a host interface returns a signed 32-bit result: negative is failure,
// zero or positive success. The standard COM-style codes are joined by the host framework's
// own codes in 0x80040370..0x8004038F; the framework gives these no names, so the names below
// are this project's.
#pragma once

#include <cstdint>

using HRESULT = int32_t;
static_assert(sizeof(HRESULT) == 4, "results are 32 bits on every target");

namespace zuvisa::detail {
constexpr HRESULT Code(uint32_t bits) { return static_cast<HRESULT>(bits); }
}  // namespace zuvisa::detail

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;  // success with nothing to give (empty, short, not ours)
inline constexpr HRESULT E_NOTIMPL = zuvisa::detail::Code(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = zuvisa::detail::Code(0x80004002u);
inline constexpr HRESULT E_POINTER = zuvisa::detail::Code(0x80004003u);
inline constexpr HRESULT E_FAIL = zuvisa::detail::Code(0x80004005u);
inline constexpr HRESULT E_ACCESSDENIED = zuvisa::detail::Code(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = zuvisa::detail::Code(0x8007000Eu);

// Host framework codes.
inline constexpr HRESULT VQ_E_PROPERTY_TYPE_MISMATCH = zuvisa::detail::Code(0x80040370u);
inline constexpr HRESULT VQ_E_PROPERTY_NOT_FOUND = zuvisa::detail::Code(0x80040371u);
// Same value as VQ_E_PROPERTY_NOT_FOUND; the driver uses it for a new TCPIP instrument.
inline constexpr HRESULT VQ_E_INSTRUMENT_OPEN_FAILED = zuvisa::detail::Code(0x80040371u);
inline constexpr HRESULT VQ_E_RESOURCE_NOT_ACCESSIBLE = zuvisa::detail::Code(0x80040375u);
inline constexpr HRESULT VQ_E_INVALID_ALIAS = zuvisa::detail::Code(0x8004037Au);
inline constexpr HRESULT VQ_E_ALREADY_IN_USE = zuvisa::detail::Code(0x8004037Bu);
inline constexpr HRESULT VQ_E_INVALID_VALUE = zuvisa::detail::Code(0x8004037Fu);
inline constexpr HRESULT VQ_E_INVALID_COMBINATION = zuvisa::detail::Code(0x80040380u);
inline constexpr HRESULT VQ_E_NOT_DELETABLE = zuvisa::detail::Code(0x8004038Fu);

constexpr bool SUCCEEDED(HRESULT result) { return result >= 0; }
constexpr bool FAILED(HRESULT result) { return result < 0; }
