// How failures travel inside the object model and how they stop at the host boundary.
//
// Inside, a negative result code is thrown as a `long` (ThrowResult); allocation failures are
// std::bad_alloc; other layers throw classes derived from std::exception. Every operation of a
// host interface runs its body through CallAtBoundary, which turns them, in this order, into:
// the thrown code, E_OUTOFMEMORY, E_FAIL; anything else thrown also becomes E_FAIL. Nothing
// thrown leaves it.
#pragma once

#include <exception>
#include <new>

#include "zuvisa/Result.h"

namespace zu::objmodel {

// Throws `result` as a long. REQUIRES: FAILED(result).
[[noreturn]] inline void ThrowResult(HRESULT result) { throw static_cast<long>(result); }

// Throws `result` as a long when it is a failure; returns it otherwise.
inline HRESULT ThrowIfFailed(HRESULT result) {
  if (FAILED(result)) ThrowResult(result);
  return result;
}

// Runs `body` (returning HRESULT) and returns its result or the code of what it threw.
template <class Body>
HRESULT CallAtBoundary(Body&& body) noexcept {
  try {
    return body();
  } catch (long code) {
    return static_cast<HRESULT>(code);
  } catch (int code) {
    return static_cast<HRESULT>(code);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace zu::objmodel
