/*
 * Turns figures into text: percent scales and leaves the rounding to fixed, and pastLimit strings
 * the items into one line.
 */
#include "cli/bench/record/numbers.h"

#include <cstdio>

std::string fixed(double v, int decimals)
{
    char text[400];   // the largest double in full, with its decimals
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string percent(double fraction, int decimals)
{
    return fixed(100 * fraction, decimals) + "%";
}

// With no items the line still comes out, starting with 0.
std::string pastLimit(const std::vector<std::string> &items, const std::string &what, const std::string &limit)
{
    return std::to_string(items.size()) + " " + what + " " + limit + ": " +
           joined(items, [](const std::string &item) { return item; }, "; ");
}
