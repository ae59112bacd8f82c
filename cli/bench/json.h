// A small JSON reader for the files the bench writes: values, objects with their keys in order,
// numbers as doubles. Strict: one value and nothing after it but white space.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct Json {
    enum Type { Null, Bool, Number, String, Array, Object } type = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;                               // Array
    std::vector<std::pair<std::string, Json>> members;     // Object, in file order

    // The member named key of an object; null when absent or when this is not an object.
    const Json *find(const std::string &key) const;
};

// False with *error naming the first problem and its line ("line 3: expected ':'").
bool parseJson(const std::string &text, Json *out, std::string *error);
