#include "cli/bench/record/numbers.h"

#include <cstdio>

std::string fixed(double v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string percent(double fraction, int decimals)
{
    return fixed(100 * fraction, decimals) + "%";
}
