// JSON string literals, for every program that writes JSON text (the view's snapshots, the
// simulator's records, the runner's and the explorer's reports).
#ifndef PLATFORM_PORTABLE_JSON_TEXT_H
#define PLATFORM_PORTABLE_JSON_TEXT_H

#include <string>

// Appends s as a JSON string literal: quotes and backslashes escaped, control characters and
// DEL as \uXXXX, and bytes that are not valid UTF-8 as U+FFFD, so a reader always gets valid
// text whatever the bytes were.
void AppendJsonString(std::string *out, const std::string &s);
std::string JsonString(const std::string &s);

#endif  // PLATFORM_PORTABLE_JSON_TEXT_H
