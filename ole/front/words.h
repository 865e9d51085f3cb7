// Command words: how verbs and keyword arguments are compared.
#ifndef OLE_FRONT_WORDS_H
#define OLE_FRONT_WORDS_H

// Equal ignoring ASCII letter case (A-Z and a-z only).
bool SameWord(const char *a, const char *b);

#endif  // OLE_FRONT_WORDS_H
