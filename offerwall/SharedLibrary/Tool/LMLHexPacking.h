#pragma once

#include <cstddef>

// Packing hexadecimal text into the kit's 64-character alphabet, on NUL-terminated byte strings.

// "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-": a character's value is its
// position.
extern const char kLMLAlphabet64[65];

// The value of hexadecimal digits, most significant first: 0 for "", -1 for any non-hex character.
// Values beyond 32 bits wrap.
int lml_hex_to_int(const char* string);
// The same over the 64-character alphabet, six bits a character.
int lml_64_to_int(const char* string);
// Copies `length` bytes of `source` from `index` and terminates them. Both strings must be given,
// `index` must lie inside the source and `index + length` not beyond its end: otherwise nothing is
// copied, a line is logged and the result is null.
char* lml_substr(char* destination, const char* source, size_t index, size_t length);
// Packs `length` hex digits of `source` from `index`, three at a time, each group of value v as
// alphabet[v / 64] alphabet[v % 64] ("fff" -> "--"). The destination needs 2 * ceil(length / 3) + 1
// bytes. Same preconditions as lml_substr.
char* lml_hex_to_64(char* destination, const char* source, size_t index, size_t length);
