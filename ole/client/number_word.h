// The number in a command word, read the way every element number and count is read.
#ifndef OLE_CLIENT_NUMBER_WORD_H
#define OLE_CLIENT_NUMBER_WORD_H

// Leading white space skipped, an optional sign, decimal digits up to the first other
// character; a word without digits gives 0. A value beyond the int range gives INT_MAX or
// INT_MIN (as the original platform's atoi does) instead of wrapping, so an overlong number
// never names a real element by accident.
int NumberWord(const char *word);

#endif  // OLE_CLIENT_NUMBER_WORD_H
