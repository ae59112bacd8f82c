// Outside text (file names, arguments, what a file holds) made safe to show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The text with everything a terminal would act on made visible: a backslash becomes "\\",
// newline, tab and carriage return "\n", "\t", "\r", other C0 controls and DEL "\x1b" and the
// like, C1 controls and the Unicode marks that reorder or break lines "\u009b" and the like, and
// each byte that is not part of valid UTF-8 "\xff". Every other character stays as it is, so the
// mapping can be undone and plain names read unchanged.
std::string visible(const std::string &text);

// The UTF-8 sequence at text[at]: its length, with its code point in *codePoint; 0 when the byte
// there does not start a valid sequence (stray continuation, overlong form, surrogate, beyond
// U+10FFFF, cut short).
size_t utf8Sequence(const std::string &text, size_t at, uint32_t *codePoint);

// A code point that must be escaped wherever text is shown: controls, DEL, C1 controls, and the
// line separators and bidirectional marks that can make a line display other than it reads.
bool mustEscape(uint32_t codePoint);
