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

// False with *error naming the first problem and its line ("line 3: expected ':'"). White space
// is the four characters JSON allows: a NUL or another control outside a string is an error, and
// so is a number beyond the range of a double.
bool parseJson(const std::string &text, Json *out, std::string *error);

// The largest file readJsonFile takes: a bench result of a few thousand rows is a few MiB.
constexpr long long kMaxJsonFileBytes = 64ll << 20;

// The whole of a regular file or a pipe (a FIFO, bash's <(...), /dev/stdin) of at most
// kMaxJsonFileBytes into *text; a pipe is waited for as the shell's < waits, and read to its end
// or one byte past the cap. A device (/dev/zero never ends) or a directory is refused at once.
// False with the reason in *error ("cannot open: No such file or directory", "not a regular file
// or a pipe (a device)", "larger than 64 MiB").
bool readJsonFile(const std::string &path, std::string *text, std::string *error);

// A file as it was read, once: a pipe cannot be read again.
struct InputText {
    std::string path, text;
};

// The text as a JSON string, quotes included. Controls (and DEL, the C1 controls and the marks that
// reorder a line) become \u escapes; a byte that is not valid UTF-8 becomes U+FFFD, since a JSON
// text must be UTF-8.
std::string jsonString(const std::string &s);
// A number cell (as fixed() writes it) as JSON: "null" for the empty cell and for a value that is
// not finite (fixed() writes inf, -inf or nan, which no JSON reader takes), so that a JSON writer
// never writes anything but JSON.
std::string jsonNumber(const std::string &cell);
// v with the given decimals as JSON: "null" when it is not finite.
std::string jsonNumber(double v, int decimals);
