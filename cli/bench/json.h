// JSON for the files the bench writes and reads. The reader: values, objects with their keys in
// order, numbers as doubles; strict: one value and nothing after it but white space.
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

// The text as a JSON string, quotes included. Controls (and DEL, the C1 controls and the marks that
// reorder a line) become \u escapes; a byte that is not valid UTF-8 becomes U+FFFD, since a JSON
// text must be UTF-8.
std::string jsonString(const std::string &s);
