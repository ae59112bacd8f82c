/*
 * Turns the text of command-line arguments into checked values, and throws UsageError with a ready
 * message for text it cannot accept. A command steps an ArgWalker through its arguments and hands
 * each value to a parse function. The number parsers come in layers: wholeSize and decimalNumber
 * return nothing on bad text, and the functions over them turn that into an error naming the
 * option or the kind of value. Lists are split first, then each item goes through the parser for a
 * single value. EngineOptions collects its settings while the walk runs and checks them together
 * in apply, and OutputPattern parses its text once so that at can be called for many angles.
 */
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rotation/cpus.h"
#include "rotation/registry.h"
#include "rotation/tuned/tuned.h"

bool ArgWalker::next()
{
    // Incremented before the test, so the walk starts at argv_[1].
    if (++i_ >= argc_) return false;
    const std::string arg = argv_[i_];
    const size_t eq = arg.find('=');
    // Split at the first '=' only, and only after "--": "--out=a=b" is name "--out" with value
    // "a=b", while "a=b" alone stays whole.
    hasInline_ = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    name_ = hasInline_ ? arg.substr(0, eq) : arg;
    inline_ = hasInline_ ? arg.substr(eq + 1) : std::string();
    return true;
}

std::string ArgWalker::value()
{
    // Tested by the flag, not by the text, so "--name=" gives an empty value instead of taking the
    // next argument.
    if (hasInline_) return inline_;
    if (i_ + 1 >= argc_) throw UsageError("option " + name_ + " needs a value");
    // Moves the walk past the value, so next() does not return it as an argument. Call this once
    // per option: a second call without "=" would take one argument more.
    return argv_[++i_];
}

void ArgWalker::noValue() const
{
    if (hasInline_) throw UsageError("option " + name_ + " takes no value");
}

void ArgWalker::unknown() const
{
    // The name also goes into the exception's unknownOption, from which a near option can be
    // suggested; a plain word leaves that field empty.
    if (name_.rfind("-", 0) == 0) throw UsageError("unknown option " + name_, name_);
    throw UsageError("unexpected argument '" + name_ + "'");
}

namespace {

// Edits from a to b, a swap of two neighbouring letters counting as one ("bnech" is one from "bench").
size_t editDistance(const std::string &a, const std::string &b)
{
    // d[i][j] is the cost of turning the first i letters of a into the first j of b, so row and
    // column 0 are pure deletions and insertions.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); i++)
        for (size_t j = 1; j <= b.size(); j++) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // The swap builds on the cost before both letters: for "bnech" and "bench", d[3][3]
            // becomes d[1][1] + 1 = 1, where two replacements would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::string didYouMean(const std::string &word, const std::vector<std::string> &candidates)
{
    const std::string *best = nullptr;
    size_t bestDistance = 0;
    for (const std::string &c : candidates) {
        // A word cut short counts as one slip, however much is missing.
        const bool prefix = word.size() >= 3 && c.rfind(word, 0) == 0;
        const size_t d = prefix ? 1 : editDistance(word, c);
        // Strictly less, so the earliest candidate wins a tie.
        if (!best || d < bestDistance) best = &c, bestDistance = d;
    }
    // One edit is allowed for each three letters of the shorter word, and at least one: 5 letters
    // allow 1, 9 letters allow 3. Without the limit, any word at all would get a suggestion.
    if (!best || bestDistance == 0 || bestDistance > std::max<size_t>(1, std::min(word.size(), best->size()) / 3))
        return "";
    return " (did you mean '" + *best + "'?)";
}

std::vector<std::string> optionsIn(const std::string &text)
{
    std::vector<std::string> names;
    for (size_t p = text.find("--"); p != std::string::npos; p = text.find("--", p + 2)) {
        size_t end = p + 2;
        while (end < text.size() && (std::isalnum((unsigned char)text[end]) || text[end] == '-')) end++;
        const std::string name = text.substr(p, end - p);
        if (name.size() > 2 && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        // The loop's step adds 2, so the next search starts exactly at end, behind the name just
        // read.
        p = end - 2;
    }
    return names;
}

std::optional<long long> wholeSize(const std::string &text, long long low, long long high, bool sizes)
{
    size_t digits = text.size();
    long long scale = 1;
    if (sizes && digits > 0) {
        const char unit = text.back();
        scale = unit == 'K' ? 1LL << 10 : unit == 'M' ? 1LL << 20 : unit == 'G' ? 1LL << 30 : 1;
        // Drops the unit letter from the digits. A lone "K" then leaves none and is refused below.
        digits -= scale > 1;
    }
    if (digits == 0) return std::nullopt;
    long long v = 0;
    for (size_t k = 0; k < digits; k++) {
        const char ch = text[k];
        if (ch < '0' || ch > '9') return std::nullopt;
        // Checked before each step: a signed overflow would be undefined, not merely wrong.
        if (v > (LLONG_MAX - (ch - '0')) / 10) return std::nullopt;
        v = v * 10 + (ch - '0');
    }
    // Tested by division before multiplying, for the same reason as in the loop. "32K" has v = 32
    // and scale 1024, giving 32768; low and high apply to that product.
    if (v > LLONG_MAX / scale) return std::nullopt;
    v *= scale;
    if (v < low || v > high) return std::nullopt;
    return v;
}

std::optional<int> wholeNumber(const std::string &text, int low, int high)
{
    const std::optional<long long> v = wholeSize(text, low, high, false);
    if (!v) return std::nullopt;
    // The cast loses nothing, since v already lies between two ints.
    return int(*v);
}

int parseWhole(const std::string &name, const std::string &text, int low, int high)
{
    if (const std::optional<int> v = wholeNumber(text, low, high)) return *v;
    throw UsageError(name + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                     ", not '" + text + "'");
}

std::optional<double> decimalNumber(const std::string &text, double low, double high)
{
    // strtod skips leading space and reads "inf" and "nan": neither is a number here.
    if (text.empty() || std::isspace((unsigned char)text[0])) return std::nullopt;
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // A character left at end means trailing text, or no number at all. The finite test is needed
    // beside the range: a NaN compares false with both bounds and would pass them.
    if (*end || !std::isfinite(v) || v < low || v > high) return std::nullopt;
    return v;
}

double parseNumber(const std::string &name, const std::string &text, double low, double high, const std::string &what)
{
    if (const std::optional<double> v = decimalNumber(text, low, high)) return *v;
    throw UsageError(name + " takes " + what + ", not '" + text + "'");
}

double parseSeconds(const std::string &name, const std::string &text)
{
    // The limits stand twice, as numbers and in the message; change them together.
    return parseNumber(name, text, 0, 86400, "seconds from 0 to 86400");
}

namespace {

int parseAngle(const std::string &text)
{
    if (const std::optional<int> v = wholeNumber(text, 0, 359)) return *v;
    throw UsageError("angle '" + text + "' is not a whole degree from 0 to 359");
}

// The items of a comma list, empty ones included.
std::vector<std::string> commaItems(const std::string &text)
{
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // An empty text gives one empty item and "1,,4" gives three, so a stray comma reaches the
        // item's parser and is refused there, not skipped.
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

}  // namespace

int parseAlgo(const std::string &text)
{
    if (text == "x") return 10;
    // Numbers are tried before names, so a number in range is always an index.
    if (const std::optional<int> v = wholeNumber(text, 0, kAlgoCount - 1)) return *v;
    for (int i = 0; i < kAlgoCount; i++)
        if (text == algos[i]) return i;
    throw UsageError("unknown algorithm '" + text + "' (0 to 10, x, or a name as 'rotbench-cli --help' lists)" +
                     didYouMean(text, std::vector<std::string>(algos, algos + kAlgoCount)));
}

std::vector<Engine> parseEngines(const std::string &text, bool bothAllowed)
{
    if (text == "plain") return {Engine::Plain};
    if (text == "tuned") return {Engine::Tuned};
    if (text == "both" && bothAllowed) return {Engine::Plain, Engine::Tuned};
    std::vector<std::string> names = {"plain", "tuned"};
    // Offered as a suggestion only where it would be accepted.
    if (bothAllowed) names.push_back("both");
    throw UsageError("unknown engine '" + text + (bothAllowed ? "' (plain, tuned or both)" : "' (plain or tuned)") +
                     didYouMean(text, names));
}

const char *engineName(Engine engine)
{
    return engine == Engine::Plain ? "plain" : "tuned";
}

int parseThreads(const std::string &text)
{
    if (text == "all") return usableCpus();
    if (const std::optional<int> v = wholeNumber(text, 1, 1024)) return *v;
    throw UsageError("thread count '" + text + "' is not a whole number from 1 to 1024, nor all" +
                     didYouMean(text, {"all"}));
}

std::vector<int> parseThreadList(const std::string &text)
{
    std::vector<int> list;
    for (const std::string &item : commaItems(text)) {
        const int t = parseThreads(item);
        // Compared after parsing, so "4,all" gives a single 4 where all means 4 CPUs.
        if (std::find(list.begin(), list.end(), t) == list.end()) list.push_back(t);
    }
    std::sort(list.begin(), list.end());
    return list;
}

bool EngineOptions::take(ArgWalker &args)
{
    // When neither name matches, the walker has not moved, so the caller can still try the
    // argument against its own options. A repeated option replaces the earlier value.
    if (args.name() == "--engine")
        engine = parseEngines(args.value(), false).front();
    else if (args.name() == "--threads")
        threads = parseThreads(args.value());
    else
        return false;
    return true;
}

void EngineOptions::apply() const
{
    // Checked here and not in take, because "--threads 4 --engine tuned" is valid although the
    // engine is still plain when the 4 is read.
    if (engine == Engine::Plain && threads != 1)
        throw UsageError("--threads needs --engine tuned: the plain engine runs on one thread");
    if (engine == Engine::Tuned) setTunedThreads(threads);
}

std::vector<int> parseAngles(const std::string &text)
{
    std::vector<int> angles;
    for (const std::string &item : commaItems(text)) {
        const size_t dash = item.find('-', 1);   // a leading '-' is a sign: "-1" is one wrong angle
        if (dash == std::string::npos) {
            angles.push_back(parseAngle(item));
        } else {
            const int from = parseAngle(item.substr(0, dash)), to = parseAngle(item.substr(dash + 1));
            if (from > to) throw UsageError("angle range '" + item + "' runs backwards");
            // Both ends are included: "10-12" adds 10, 11 and 12. Order and repeats are kept as
            // given.
            for (int a = from; a <= to; a++) angles.push_back(a);
        }
    }
    return angles;
}

OutputPattern::OutputPattern(const std::string &pattern)
{
    // Literal text goes to the prefix until the field is found, then to the suffix.
    // "frame-%03d.png" splits into "frame-" and ".png", with zero padding and width 3, so at(7)
    // gives "frame-007.png".
    std::string *part = &prefix_;
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] != '%') {
            *part += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            *part += '%';
            i++;
            continue;
        }
        if (hasField_) throw UsageError("output path '" + pattern + "' holds more than one % field");
        size_t k = i + 1;
        for (; k < pattern.size() && std::strchr("-0+ ", pattern[k]); k++) {
            leftAlign_ |= pattern[k] == '-';
            zeroPad_ |= pattern[k] == '0';
            plus_ |= pattern[k] == '+';
            space_ |= pattern[k] == ' ';
        }
        // The flag loop has already taken leading zeros, so the "3" of "%03d" is the whole width.
        size_t digits = k;
        for (; k < pattern.size() && pattern[k] >= '0' && pattern[k] <= '9'; k++) {}
        // At most two digits of width, which at() relies on for its fixed buffer.
        if (k - digits > 2 || k >= pattern.size() || (pattern[k] != 'd' && pattern[k] != 'i'))
            throw UsageError("output path '" + pattern +
                             "': a % field must be an integer field such as %d or %03d (write %% for %)");
        width_ = k > digits ? std::atoi(pattern.substr(digits, k - digits).c_str()) : 0;
        hasField_ = true;
        part = &suffix_;
        // Now on the conversion letter; the loop's increment steps past it.
        i = k;
    }
}

std::string OutputPattern::at(int angle) const
{
    if (!hasField_) return prefix_;
    // The format is rebuilt from the parsed field alone, never from the user's text.
    std::string fmt = "%";
    if (leftAlign_) fmt += '-';
    if (zeroPad_) fmt += '0';
    if (plus_) fmt += '+';
    if (space_) fmt += ' ';
    if (width_ > 0) fmt += std::to_string(width_);
    fmt += 'd';
    // Large enough for every field: the width is at most 99, and an int with its sign needs far
    // less.
    char field[128];
    std::snprintf(field, sizeof field, fmt.c_str(), angle);
    return prefix_ + field + suffix_;
}

// Items are split at commas outside parentheses, so "boundary(int, pre)" stays one name.
std::vector<int> parseAlgoList(const std::string &text)
{
    std::vector<int> list;
    std::string item;
    int depth = 0;
    // Runs one step past the text, where a made-up comma closes the last item. It does so even
    // inside an open parenthesis, so an unclosed name still reaches parseAlgo.
    for (size_t k = 0; k <= text.size(); k++) {
        const bool end = k == text.size();
        const char ch = end ? ',' : text[k];
        if (!end && (ch != ',' || depth > 0)) {
            depth += (ch == '(') - (ch == ')');
            item += ch;
            continue;
        }
        // Duplicates are found by index, not by spelling: "10,x" is refused, since both mean 10.
        const int algo = parseAlgo(item);
        for (int seen : list)
            if (seen == algo) throw UsageError("algorithm '" + item + "' is listed twice");
        list.push_back(algo);
        item.clear();
    }
    return list;
}
