# The checking build's export list: the library's, and one name more.
file(READ ${LISTE} texte)
file(READ ${EN_PLUS} en_plus)
file(WRITE ${SORTIE} "${texte}${en_plus}")
