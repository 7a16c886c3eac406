// Included first by the test build of src/files/fichiers.cpp: every store into the
// error register is followed by a call of CrochetApresNote, through which a
// test stands in for another thread that stores right after it.
#ifndef PASSERELLE_TEST_CROCHET_REGISTRE_H
#define PASSERELLE_TEST_CROCHET_REGISTRE_H

void CrochetApresNote();
#define PASSERELLE_APRES_NOTE() CrochetApresNote()

#endif
