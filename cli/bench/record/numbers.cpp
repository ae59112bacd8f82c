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
