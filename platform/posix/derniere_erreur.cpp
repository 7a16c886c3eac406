// The last error code: one per thread, as on Windows.
#include "interne.h"

namespace posix {

thread_local DWORD derniere_erreur PLATEFORME_TLS = 0;

}  // namespace posix

extern "C" {

DWORD GetLastError(void) { return posix::derniere_erreur; }

void SetLastError(DWORD dwErrCode) { posix::derniere_erreur = dwErrCode; }

}  // extern "C"
