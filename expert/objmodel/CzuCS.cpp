/*
 * Passes Lock and Unlock straight to the member mutex.
 */
#include "expert/objmodel/CzuCS.h"

namespace Pollex {

int CzuCS::Lock() {
  mutex_.Lock();
  return 1;
}

void CzuCS::Unlock() { mutex_.Unlock(); }

}  // namespace Pollex
