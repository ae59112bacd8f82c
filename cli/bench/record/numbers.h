// Numbers as the records' texts and every format show them.
#pragma once

#include <string>
#include <vector>

// v with the given decimals, "12.50" (at most 6 decimals: the largest double has 309 digits).
std::string fixed(double v, int decimals);
// A fraction as a percentage with the given decimals: 0.125 and 1 give "12.5%".
std::string percent(double fraction, int decimals);

// The items shown one by one, separated by ", ".
template <class T, class Show>
std::string joined(const std::vector<T> &items, const Show &show)
{
    std::string out;
    for (size_t k = 0; k < items.size(); k++) out += (k ? ", " : "") + show(items[k]);
    return out;
}
