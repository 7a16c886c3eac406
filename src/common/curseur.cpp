// The wait cursor.
#include "passerelle.h"
#include "plateforme.h"

void PointeurMontre() {
    // The system's shared wait cursor; the previous one is not kept.
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
}
