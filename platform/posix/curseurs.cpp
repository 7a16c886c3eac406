// Cursors: the predefined ones are fixed objects of the layer; each thread
// has its own current cursor.
#include "interne.h"

namespace {

struct Curseur {
    WORD identifiant;
};
// A handle is the address of one of these two objects, so cursors are told apart by address.
const Curseur curseur_fleche{32512};
const Curseur curseur_attente{32514};
thread_local HCURSOR curseur_courant PLATEFORME_TLS = nullptr;

// The cast only fits the handle type: the objects are const, so nothing may write through a
// handle.
HCURSOR Hc(const Curseur& c) { return const_cast<Curseur*>(&c); }

HCURSOR ChargeCurseur(HINSTANCE hInstance, LPCSTR lpCursorName) {
    // Names are compared as pointer values, never read as text.
    if (!hInstance) {
        if (lpCursorName == IDC_WAIT) return Hc(curseur_attente);
        if (lpCursorName == IDC_ARROW) return Hc(curseur_fleche);
    }
    posix::Echoue(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR ChangeCurseur(HCURSOR hCursor) {
    // Null passes and becomes the current cursor; a refused handle leaves the current one
    // unchanged.
    if (hCursor && hCursor != Hc(curseur_attente) && hCursor != Hc(curseur_fleche)) {
        posix::Echoue(ERROR_INVALID_CURSOR_HANDLE);
        return nullptr;
    }
    HCURSOR precedent = curseur_courant;
    curseur_courant = hCursor;
    posix::NoteCurseur(hCursor);
    // Null here means no earlier cursor on this thread, so only the error code tells it from a
    // refusal.
    return precedent;
}

}  // namespace

extern "C" {

HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    return posix::Journal("LoadCursorA", ChargeCurseur(hInstance, lpCursorName), hInstance, lpCursorName);
}

HCURSOR SetCursor(HCURSOR hCursor) { return posix::Journal("SetCursor", ChangeCurseur(hCursor), hCursor); }

HCURSOR GetCursor(void) { return curseur_courant; }

}  // extern "C"
