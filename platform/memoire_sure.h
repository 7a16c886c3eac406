// What the system says of a range of bytes, found without touching them, and
// the copy that asks first: the host simulator and the checking build judge a
// module's addresses with these, so a bad one is reported, not a crash of
// their own.
#ifndef PASSERELLE_MEMOIRE_SURE_H
#define PASSERELLE_MEMOIRE_SURE_H

#include <cstddef>

namespace passerelle {

// True when each of the n bytes from adresse can be read (always for 0
// bytes); false for a range that wraps the address space. On Windows the
// system's list of regions answers, so a guard page is never set off; on
// Linux the kernel reads the bytes, and an unreadable one is an error code,
// not a fault.
bool Lisible(const void* adresse, std::size_t n);

// True when each of the n bytes from adresse can be written.
bool Inscriptible(const void* adresse, std::size_t n);

// Copies n bytes (the ranges may overlap) when the source is readable and the
// destination writable; false otherwise, and then the destination may hold
// part of the bytes.
bool CopieSure(void* destination, const void* source, std::size_t n);

// For a process whose fault handler calls ReprendCopie (the simulator's
// child): from this call on, CopieSure on Linux copies under that handler,
// with no system call unless a byte faults. On Windows the copy stays the
// process's own (a copy by the system is a server call under Wine, a hundred
// times the request's cost), and a fault in it, from bytes that another
// thread freed after the check, is told by CopieEnCours. Without effect
// under a sanitizer or valgrind, whose checkers would report the fault.
void CopiesSousGestionnaire();
// For the fault handler: when the faulting thread is in such a copy, the copy
// fails and this does not return; false otherwise (always, on Windows).
bool ReprendCopie();
// For the fault handler: true while the calling thread is inside CopieSure's
// copy of the bytes, so that a fault there is placed at the host's copy, not
// in the C runtime's routine that made it.
bool CopieEnCours();

}  // namespace passerelle

#endif
