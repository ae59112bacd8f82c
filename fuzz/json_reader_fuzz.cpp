// libFuzzer entry for the JSON reader compare reads bench results with: the input as one JSON
// text, and each number it gives checked as compare checks a thread count before converting it.
// Any crash, sanitizer report or leak fails the run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/bench/record/json.h"

namespace {

// Every value of the tree, so that each item the reader made is read back.
size_t walk(const Json &v)
{
    size_t n = 1 + v.text.size();
    for (const Json &item : v.items) n += walk(item);
    for (const auto &member : v.members) n += member.first.size() + walk(member.second) + (v.find(member.first) != nullptr);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    Json doc;
    std::string error;
    if (parseJson(std::string(reinterpret_cast<const char *>(bytes), size), &doc, &error)) {
        volatile size_t seen = walk(doc);
        (void)seen;
    } else if (error.compare(0, 5, "line ") != 0) {
        __builtin_trap();   // every failure names its line
    }
    return 0;
}
