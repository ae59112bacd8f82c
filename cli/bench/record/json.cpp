/*
 * Parses JSON text into a Json tree, writes strings and numbers as JSON, and reads a whole file or
 * pipe under a size cap. parseJson sets one Reader on the text; value chooses the rule by the
 * first character, and array and object call value again one level deeper. The rules share the
 * cursor p_, which only moves forward, and a false return passes straight up, so the cursor stays
 * near the problem and gives the line for the message. Reading a file and parsing it are separate
 * steps, joined by the caller.
 */
#include "cli/bench/record/json.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/text.h"

// A linear search that returns the first match: object() keeps repeated names, so an earlier one
// hides a later one. The pointer leads into members and lasts only while that vector is unchanged.
const Json *Json::find(const std::string &key) const
{
    if (type != Object) return nullptr;
    for (const auto &m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

namespace {

// Keeps a reference to the text, which must outlive it, and serves for one document, since the
// cursor and the error are not reset.
class Reader {
public:
    explicit Reader(const std::string &text) : s_(text) {}

    bool document(Json *out)
    {
        if (!value(out, 0)) return false;
        space();
        return p_ == s_.size() || fail("text after the value");
    }
    // The line is worked out here from where the cursor stopped, so this is asked after the
    // failure and not before.
    std::string error() const { return "line " + std::to_string(line()) + ": " + error_; }

private:
    static constexpr int kMaxDepth = 64;   // deeper nesting is no bench file, and would eat the stack

    bool fail(const char *why)
    {
        if (error_.empty()) error_ = why;
        return false;
    }
    int line() const
    {
        int n = 1;
        for (size_t k = 0; k < p_ && k < s_.size(); k++) n += s_[k] == '\n';
        return n;
    }
    void space()
    {
        // Not strchr: it finds a NUL too, as the string's own end.
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\r' || s_[p_] == '\n')) p_++;
    }
    bool literal(const char *word)
    {
        const size_t n = std::strlen(word);
        // Text that ends early ("tru") compares unequal too. What follows the word is left to the
        // caller: in "truex" the x stands where a comma, a bracket or the end must be.
        if (s_.compare(p_, n, word) != 0) return fail("unknown word");
        p_ += n;
        return true;
    }

    bool value(Json *out, int depth)
    {
        // The outermost value has depth 0, so a value inside 64 arrays or objects is taken and one
        // inside 65 is refused.
        if (depth > kMaxDepth) return fail("nested too deeply");
        space();
        if (p_ >= s_.size()) return fail("unexpected end of the text");
        const char ch = s_[p_];
        if (ch == '{') return object(out, depth);
        if (ch == '[') return array(out, depth);
        // The comma operator sets the type, then returns what the last call says; on failure the
        // type stays set in a half-filled value.
        if (ch == '"') return out->type = Json::String, string(&out->text);
        if (ch == 't') return out->type = Json::Bool, out->boolean = true, literal("true");
        if (ch == 'f') return out->type = Json::Bool, out->boolean = false, literal("false");
        if (ch == 'n') return out->type = Json::Null, literal("null");
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return fail("control character outside a string");
        return number(out);
    }

    // Walks the grammar first and converts afterwards, because strtod alone would also take
    // hexadecimal, "inf", "nan" and a leading plus. Any character no other rule claims ends up
    // here and fails as "expected a value".
    bool number(Json *out)
    {
        // JSON's grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const size_t start = p_;
        const auto digits = [&] {
            const size_t from = p_;
            while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') p_++;
            return p_ > from;
        };
        if (p_ < s_.size() && s_[p_] == '-') p_++;
        // A leading zero stands alone: in "012" the number ends after the 0, and the caller then
        // meets the 1 where it wants a separator or the end.
        if (p_ < s_.size() && s_[p_] == '0') p_++;
        else if (!digits()) return fail("expected a value");
        if (p_ < s_.size() && s_[p_] == '.' && (++p_, !digits())) return fail("expected digits after '.'");
        if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
            p_++;
            if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) p_++;
            if (!digits()) return fail("expected digits in the exponent");
        }
        out->type = Json::Number;
        out->number = std::strtod(s_.substr(start, p_ - start).c_str(), nullptr);
        // "1e999" converts to infinity and is refused; a number too small for a double comes out
        // as zero or nearly so and passes.
        return std::isfinite(out->number) || fail("number beyond the range of a double");
    }

    bool hex4(unsigned *code)
    {
        // Checked once for all four digits, so the loop can read without looking for the end.
        if (p_ + 4 > s_.size()) return fail("short \\u escape");
        *code = 0;
        for (int k = 0; k < 4; k++) {
            const char c = s_[p_++];
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (v < 0) return fail("bad \\u escape");
            *code = *code * 16 + unsigned(v);
        }
        return true;
    }

    // Appends one code point in one to four bytes, the lead byte carrying the top bits and each
    // later byte six more: 0x20ac gives e2, 82, ac.
    static void utf8(unsigned code, std::string *out)
    {
        if (code < 0x80) {
            *out += char(code);
        } else if (code < 0x800) {
            *out += char(0xc0 | code >> 6), *out += char(0x80 | (code & 63));
        } else if (code < 0x10000) {
            *out += char(0xe0 | code >> 12), *out += char(0x80 | (code >> 6 & 63)), *out += char(0x80 | (code & 63));
        } else {
            *out += char(0xf0 | code >> 18), *out += char(0x80 | (code >> 12 & 63));
            *out += char(0x80 | (code >> 6 & 63)), *out += char(0x80 | (code & 63));
        }
    }

    // Starts on the opening quote and appends to *out, which must therefore be empty. Bytes from
    // 0x20 up are copied as they are, with no check that they form UTF-8.
    bool string(std::string *out)
    {
        p_++;   // the opening quote
        for (;;) {
            if (p_ >= s_.size()) return fail("unterminated string");
            const unsigned char ch = s_[p_++];
            if (ch == '"') return true;
            if (ch < 0x20) return fail("control character in a string");
            if (ch != '\\') {
                *out += char(ch);
                continue;
            }
            if (p_ >= s_.size()) return fail("unterminated string");
            const char e = s_[p_++];
            // Two lists in step: the place of the letter in the first is the place of its byte in
            // the second, so n at 5 gives the newline at 5.
            const char *from = "\"\\/bfnrt", *to = "\"\\/\b\f\n\r\t";
            // A NUL is kept from strchr, which would find it at the end of the list and accept it
            // as an escape.
            if (const char *k = e ? std::strchr(from, e) : nullptr) {
                *out += to[k - from];
                continue;
            }
            if (e != 'u') return fail("bad escape in a string");
            unsigned code;
            if (!hex4(&code)) return false;
            if (code >= 0xd800 && code < 0xdc00) {   // a surrogate pair makes one code point
                unsigned low;
                // The order matters: low is read only once hex4 has set it. For d83d and de00 the
                // sum below is 0x10000 + 0xf400 + 0x200 = 0x1f600.
                if (s_.compare(p_, 2, "\\u") != 0 || (p_ += 2, !hex4(&low)) || low < 0xdc00 || low >= 0xe000)
                    return fail("unpaired surrogate in a string");
                code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
            }
            utf8(code, out);
        }
    }

    bool array(Json *out, int depth)
    {
        out->type = Json::Array;
        p_++;
        space();
        // The empty array is settled here because the loop demands a value on each turn; that is
        // also why "[1,]" fails.
        if (p_ < s_.size() && s_[p_] == ']') return p_++, true;
        for (;;) {
            // The element is built in place. Parsing it grows only its own vectors, so the pointer
            // to back() holds until value returns.
            out->items.emplace_back();
            if (!value(&out->items.back(), depth + 1)) return false;
            space();
            if (p_ < s_.size() && s_[p_] == ',') { p_++; continue; }
            if (p_ < s_.size() && s_[p_] == ']') return p_++, true;
            return fail("expected ',' or ']'");
        }
    }

    bool object(Json *out, int depth)
    {
        out->type = Json::Object;
        p_++;
        space();
        if (p_ < s_.size() && s_[p_] == '}') return p_++, true;
        for (;;) {
            space();
            if (p_ >= s_.size() || s_[p_] != '"') return fail("expected a member name");
            std::string key;
            if (!string(&key)) return false;
            space();
            if (p_ >= s_.size() || s_[p_] != ':') return fail("expected ':'");
            p_++;
            // Added without looking for an earlier member of the same name, which keeps file order
            // and costs no search.
            out->members.emplace_back(key, Json());
            if (!value(&out->members.back().second, depth + 1)) return false;
            space();
            if (p_ < s_.size() && s_[p_] == ',') { p_++; continue; }
            if (p_ < s_.size() && s_[p_] == '}') return p_++, true;
            return fail("expected ',' or '}'");
        }
    }

    const std::string &s_;
    size_t p_ = 0;
    std::string error_;
};

}  // namespace

// Whatever *out held is dropped first. After a failure it holds the part read so far, and *error
// is written only then.
bool parseJson(const std::string &text, Json *out, std::string *error)
{
    Reader reader(text);
    *out = Json();
    if (reader.document(out)) return true;
    *error = reader.error();
    return false;
}

std::string jsonString(const std::string &s)
{
    std::string q = "\"";
    for (size_t at = 0; at < s.size();) {
        uint32_t cp;
        const size_t length = utf8Sequence(s, at, &cp);
        if (length == 0) {
            q += "\\ufffd";
            // Only one byte is passed over, so a valid sequence starting right after the bad byte
            // is still found.
            at++;
            continue;
        }
        if (cp == '"' || cp == '\\') {
            q += '\\';
            q += char(cp);
        } else if (mustEscape(cp)) {
            // Room for six characters and the terminator, so four hex digits at most: mustEscape
            // may pick only code points up to U+FFFF.
            char esc[sizeof "\\u0000"];
            std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(cp));
            q += esc;
        } else {
            q.append(s, at, length);
        }
        at += length;
    }
    return q + "\"";
}

std::string jsonNumber(const std::string &cell)
{
    // Each of "inf", "-inf" and "nan" holds an n, while a plain decimal such as "-12.50" holds
    // neither letter.
    const bool finite = !cell.empty() && cell.find_first_of("ni") == std::string::npos;
    return finite ? cell : "null";
}

std::string jsonNumber(double v, int decimals)
{
    if (!std::isfinite(v)) return "null";
    char text[400];   // the largest double in full, with its decimals
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

bool readJsonFile(const std::string &path, std::string *text, std::string *error)
{
    const auto fail = [error](const std::string &why) {
        *error = why;
        return false;
    };
    // O_NONBLOCK: a named FIFO is opened without waiting for a writer; it is waited for below, as
    // the shell's < waits, with poll.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    // Stays empty until something goes wrong. From here on each path runs down to the one close.
    std::string why;
    if (fstat(fd, &st) != 0) why = std::string("cannot read: ") + std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) why = std::string("cannot read: ") + std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode))
        why = "not a regular file or a pipe (a device)";
    else if (st.st_size > kMaxJsonFileBytes) why = "larger than " + std::to_string(kMaxJsonFileBytes >> 20) + " MiB";
    if (why.empty()) {
        // Read to the cap and one byte past it, whatever the size said: the file may grow, and a
        // pipe's size is known only at its end. A pipe is read once there is something to read
        // (or its writer has gone): a FIFO no writer has opened yet reads as empty.
        const bool pipe = !S_ISREG(st.st_mode);
        bool ready = !pipe;
        text->clear();
        char buffer[1 << 16];
        for (;;) {
            if (!ready) {
                pollfd p = {fd, POLLIN, 0};
                if (poll(&p, 1, -1) < 0 && errno != EINTR) {
                    why = std::string("cannot read: ") + std::strerror(errno);
                    break;
                }
            }
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // After data a pipe is read again at once; when it has run dry, read fails with
            // EAGAIN, ready turns false and the next turn waits in poll.
            ready = !pipe || n > 0;
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n < 0) {
                why = std::string("cannot read: ") + std::strerror(errno);
                break;
            }
            // Zero is the end of a file, or a pipe whose writers have all closed it.
            if (n == 0) break;
            text->append(buffer, size_t(n));
            // A text of exactly the cap passes. One past it is refused, with what was read left in
            // *text.
            if ((long long)text->size() > kMaxJsonFileBytes) {
                why = "larger than " + std::to_string(kMaxJsonFileBytes >> 20) + " MiB";
                break;
            }
        }
    }
    // The reason was already put into words, so an errno changed by close cannot alter it.
    close(fd);
    return why.empty() || fail(why);
}
