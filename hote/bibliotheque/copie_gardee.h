// The simulator's child copies a module's bytes under its own fault
// handler: a copy that faults is taken back by the handler and fails, with
// no system call on the way when it does not. Elsewhere (a module's own
// tests, a sanitizer's or valgrind's run, whose checkers would flag the
// fault) copie_sure tests the addresses through the kernel.
#ifndef PASSERELLE_HOTE_COPIE_GARDEE_H
#define PASSERELLE_HOTE_COPIE_GARDEE_H

namespace passerelle_hote {

// Called once the fault handler, which calls reprend_copie, is installed.
void copies_sous_gestionnaire();
// For the fault handler: when the faulting thread is in a copy, the copy
// fails and this does not return; false otherwise.
bool reprend_copie();

}  // namespace passerelle_hote

#endif
