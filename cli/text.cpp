/*
 * Text is decoded one UTF-8 sequence at a time, and each code point is then copied, given a short
 * escape or written as hex. utf8Sequence decides what is valid, mustEscape what may not be shown
 * raw, and visible joins the two.
 */
#include "cli/text.h"

#include <cstdio>

size_t utf8Sequence(const std::string &text, size_t at, uint32_t *codePoint)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    size_t length;
    uint32_t cp, minimum;
    if (lead >= 0xc2 && lead <= 0xdf) length = 2, cp = lead & 0x1f, minimum = 0x80;
    else if (lead >= 0xe0 && lead <= 0xef) length = 3, cp = lead & 0x0f, minimum = 0x800;
    else if (lead >= 0xf0 && lead <= 0xf4) length = 4, cp = lead & 0x07, minimum = 0x10000;
    else return 0;   // a continuation byte, or a lead that only overlong or too large forms use
    // at must lie inside the text, or this unsigned subtraction and the lead byte's read go wrong.
    if (text.size() - at < length) return 0;
    for (size_t k = 1; k < length; k++) {
        if ((byte(at + k) & 0xc0) != 0x80) return 0;
        // Six bits come from each continuation byte: c3 a9 gives 3 << 6 | 0x29 = 0xe9.
        cp = cp << 6 | (byte(at + k) & 0x3f);
    }
    // e0 80 80 passes the loop but yields 0, below the 0x800 minimum for three bytes, so it is
    // refused as overlong.
    if (cp < minimum || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    *codePoint = cp;
    return length;
}

bool mustEscape(uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x061c || cp == 0x200e || cp == 0x200f ||
           (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string visible(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    char esc[12];
    for (size_t at = 0; at < text.size();) {
        uint32_t cp;
        const size_t length = utf8Sequence(text, at, &cp);
        if (length == 0) {
            std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(text[at]));
            out += esc;
            // One byte only, so decoding resumes at the next: e2 82 41 becomes \xe2\x82A.
            at++;
            continue;
        }
        // Doubled, so that a typed backslash and n differ from an escaped newline.
        if (cp == '\\') out += "\\\\";
        else if (cp == '\n') out += "\\n";
        else if (cp == '\t') out += "\\t";
        else if (cp == '\r') out += "\\r";
        else if (cp < 0x80 && mustEscape(cp)) std::snprintf(esc, sizeof esc, "\\x%02x", unsigned(cp)), out += esc;
        else if (mustEscape(cp)) std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(cp)), out += esc;
        else out.append(text, at, length);
        at += length;
    }
    return out;
}
