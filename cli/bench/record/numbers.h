// Numbers as the records' texts and every format show them.
#pragma once

#include <string>
#include <vector>

// v with the given decimals, "12.50" (at most 6 decimals: the largest double has 309 digits).
std::string fixed(double v, int decimals);
// A fraction as a percentage with the given decimals: 0.125 and 1 give "12.5%".
std::string percent(double fraction, int decimals);

// The items shown one by one, separated by separator.
template <class T, class Show>
std::string joined(const std::vector<T> &items, const Show &show, const char *separator = ", ")
{
    std::string out;
    for (size_t k = 0; k < items.size(); k++) out += (k ? separator : "") + show(items[k]);
    return out;
}

// What a limit caught, for the line that fails a run: "2 rows slower on B by more than 5.0%: a; b"
// from the items, what they are past ("rows slower on B by more than") and the limit ("5.0%").
std::string pastLimit(const std::vector<std::string> &items, const std::string &what, const std::string &limit);
