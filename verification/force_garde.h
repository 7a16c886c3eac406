// Forced into the library's sources in the checking build: their global
// memory calls go to the guarded pages (garde.h). The platform's header comes
// first, so that its own declarations keep their names.
#ifndef PASSERELLE_VERIFICATION_FORCE_GARDE_H
#define PASSERELLE_VERIFICATION_FORCE_GARDE_H

#include "verification/garde.h"

#define GlobalAlloc ::passerelle::verification::GardeAlloue
#define GlobalLock ::passerelle::verification::GardeVerrouille
#define GlobalUnlock ::passerelle::verification::GardeDeverrouille
#define GlobalReAlloc ::passerelle::verification::GardeRealloue
#define GlobalFree ::passerelle::verification::GardeLibere

#endif
