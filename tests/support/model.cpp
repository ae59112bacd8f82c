#include "tests/support/model.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace model {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kCentre = 511.5;
constexpr std::int32_t kFixedLimit = kSide * 4096 - 1;  // last in-range 12-bit fixed-point value
constexpr int kBlock = 32;
constexpr int kExtSide = 1536;
constexpr int kPad = 256;
constexpr double kPaddedCentre = 767.5;

// Samples are read from the source by row and column throughout: the transposed copy holds
// the same pixels, so which of the two an algorithm reads never shows in its output.
template <typename T>
struct Point {
    T x, y;   // source column, source row
};

// Floating-point positions of type T: each coordinate truncated toward zero gives the pixel.
template <typename T>
struct FloatArithmetic {
    using Coord = T;
    static bool inRange(Point<T> p)
    {
        const std::int32_t col = static_cast<std::int32_t>(p.x);
        const std::int32_t row = static_cast<std::int32_t>(p.y);
        return col >= 0 && col < kSide && row >= 0 && row < kSide;
    }
    static int sourceIndex(Point<T> p)
    {
        return static_cast<std::int32_t>(p.y) * kSide + static_cast<std::int32_t>(p.x);
    }
    // k is exact in T, so only the product and the following sum round.
    static T times(int k, T step) { return static_cast<T>(k) * step; }
};

// 12-bit fixed point: a negative value is out of range even when its integer part would be 0.
struct FixedArithmetic {
    using Coord = std::int32_t;
    static bool inRange(Point<std::int32_t> p)
    {
        return p.x >= 0 && p.x <= kFixedLimit && p.y >= 0 && p.y <= kFixedLimit;
    }
    static int sourceIndex(Point<std::int32_t> p) { return (p.y >> 12) * kSide + (p.x >> 12); }
    static std::int32_t times(int k, std::int32_t step) { return k * step; }
};

// The walk over the source that every per-pixel and span algorithm makes: the position of
// row 0, column 0, the column step (c, s) and the row step (-s, c), in one arithmetic.
template <typename A>
struct Walk {
    using T = typename A::Coord;
    Point<T> start;
    T c, s;

    Point<T> nextRow(Point<T> rowStart) const { return {rowStart.x - s, rowStart.y + c}; }
    Point<T> nextColumn(Point<T> p, int dir) const
    {
        return dir > 0 ? Point<T>{p.x + c, p.y + s} : Point<T>{p.x - c, p.y - s};
    }
    // Column k formed directly from its row start, not by stepping along the row.
    Point<T> column(Point<T> rowStart, int k) const
    {
        return {rowStart.x + A::times(k, c), rowStart.y + A::times(k, s)};
    }
};

using DoubleWalk = Walk<FloatArithmetic<double>>;
using FloatWalk = Walk<FloatArithmetic<float>>;
using FixedWalk = Walk<FixedArithmetic>;

// Products first, then their difference, then the centre, in T.
template <typename T>
Point<T> startPoint(T s, T c)
{
    const T centre = static_cast<T>(kCentre);
    return {(s * centre - c * centre) + centre, ((-s) * centre - c * centre) + centre};
}

DoubleWalk doubleWalk(int degrees)
{
    const double theta = radians(degrees);
    const double s = std::sin(theta), c = std::cos(theta);
    return {startPoint(s, c), c, s};
}

// Only the sine and cosine are computed in double; everything after rounds to single precision.
FloatWalk floatWalk(int degrees)
{
    const double theta = radians(degrees);
    const float s = static_cast<float>(std::sin(theta));
    const float c = static_cast<float>(std::cos(theta));
    return {startPoint(s, c), c, s};
}

std::int32_t toFixed(double v) { return static_cast<std::int32_t>(v * 4096.0); }

// The double start point and steps, each product with 4096 truncated toward zero.
FixedWalk fixedWalk(int degrees)
{
    const DoubleWalk d = doubleWalk(degrees);
    return {{toFixed(d.start.x), toFixed(d.start.y)}, toFixed(d.c), toFixed(d.s)};
}

template <typename A>
void perPixel(const Walk<A> &walk, const Image &source, Image &out)
{
    int write = 0;
    auto rowStart = walk.start;
    for (int j = 0; j < kSide; ++j) {
        auto p = rowStart;
        for (int i = 0; i < kSide; ++i) {
            out[write++] = A::inRange(p) ? source[A::sourceIndex(p)] : 0;
            p = walk.nextColumn(p, +1);
        }
        rowStart = walk.nextRow(rowStart);
    }
}

struct Span {
    int left, right;   // kNoSpan for both when the row has no in-range column
};

// First in-range column among from, from + dir, ..., to (none when to lies behind from);
// p is the position of column from. -1 when there is none.
template <typename A>
int firstInRange(const Walk<A> &walk, Point<typename A::Coord> p, int from, int to, int dir)
{
    const int count = (to - from) * dir + 1;
    for (int n = 0, k = from; n < count; ++n, k += dir, p = walk.nextColumn(p, dir))
        if (A::inRange(p))
            return k;
    return -1;
}

// Last column of the in-range run that begins at column from and goes in direction dir,
// stopping at column to; p is the position of column from. -1 when column from is out of range.
template <typename A>
int runEnd(const Walk<A> &walk, Point<typename A::Coord> p, int from, int to, int dir)
{
    int last = -1;
    for (int k = from; A::inRange(p); k += dir, p = walk.nextColumn(p, dir)) {
        last = k;
        if (k == to)
            break;
    }
    return last;
}

// A right-bound search that ends without a column (possible only through rounding in the
// floating forms) leaves the row with R = L, written as zeros throughout.
int orLeft(int right, int left) { return right < 0 ? left : right; }

// The span search: each row's bounds from the previous row's, after a first-row search that
// searches the first row with in-range columns twice, the second time from its own bounds.
template <typename A>
std::vector<Span> searchSpans(const Walk<A> &walk)
{
    std::vector<Span> spans(kSide, Span{kNoSpan, kNoSpan});
    auto rowStart = walk.start;
    int j = 0;
    int prevLeft = -1, prevRight = -1;
    for (; j < kSide; ++j, rowStart = walk.nextRow(rowStart)) {
        // The left scan starts from the row start itself.
        const int left = firstInRange(walk, rowStart, 0, kSide - 1, +1);
        if (left < 0)
            continue;
        const int right = firstInRange(walk, walk.column(rowStart, kSide - 1), kSide - 1, left, -1);
        prevLeft = left;
        prevRight = orLeft(right, left);
        break;
    }
    for (; j < kSide; ++j, rowStart = walk.nextRow(rowStart)) {
        int left = runEnd(walk, walk.column(rowStart, prevLeft), prevLeft, 0, -1);
        if (left < 0)
            left = firstInRange(walk, walk.column(rowStart, prevLeft + 1), prevLeft + 1, kSide - 1, +1);
        if (left < 0)
            break;   // the turned square has been left: no later row has in-range columns
        int right = runEnd(walk, walk.column(rowStart, prevRight), prevRight, kSide - 1, +1);
        if (right < 0)
            right = firstInRange(walk, walk.column(rowStart, prevRight - 1), prevRight - 1, left, -1);
        right = orLeft(right, left);
        spans[j] = {left, right};
        prevLeft = left;
        prevRight = right;
    }
    return spans;
}

// Each row: zeros before the span, samples of columns L to R - 1 without a test, then zeros
// from column R on, so the last in-range column is written as 0.
template <typename A>
void writeSpans(const Walk<A> &walk, const std::vector<Span> &spans, const Image &source, Image &out)
{
    int write = 0;   // the write position: pixels go out strictly in index order
    auto rowStart = walk.start;
    for (const Span &span : spans) {
        for (int k = 0; k < span.left; ++k)
            out[write++] = 0;
        if (span.left < span.right) {
            auto p = walk.column(rowStart, span.left);
            for (int k = span.left; k < span.right; ++k, p = walk.nextColumn(p, +1)) {
                // The copy itself tests nothing. The search reached the bounds by stepping, so
                // a direct position here could round out of range; refuse to read outside.
                if (!A::inRange(p))
                    throw std::logic_error("span sample outside the source");
                out[write++] = source[A::sourceIndex(p)];
            }
        }
        for (int k = span.right; k < kSide; ++k)
            out[write++] = 0;
        rowStart = walk.nextRow(rowStart);
    }
}

template <typename A>
void spanRender(const Walk<A> &walk, const Image &source, Image &out)
{
    writeSpans(walk, searchSpans(walk), source, out);
}

struct PaddedPosition {
    int row, col;
};

// Padded-source position of block (i, j)'s reference pixel, output row 32i + 15, column 32j + 15.
PaddedPosition referencePosition(double s, double c, int i, int j)
{
    const double p = (15 + kBlock * i) - kCentre;
    const double q = (15 + kBlock * j) - kCentre;
    return {static_cast<std::int32_t>((p * c + q * s) + kPaddedCentre),
            static_cast<std::int32_t>((q * c - p * s) + kPaddedCentre)};
}

// Turned displacement of in-block position (k, l) from the reference pixel, each part
// truncated toward zero by itself.
PaddedPosition displacement(double s, double c, int k, int l)
{
    const double dk = k - 15, dl = l - 15;
    return {static_cast<std::int32_t>(dk * c + dl * s), static_cast<std::int32_t>(dl * c - dk * s)};
}

// Every output pixel reads its block's reference position plus its in-block displacement;
// anything outside the source area of the padded copy is its zero border.
void blockRender(int degrees, const Image &source, Image &out)
{
    const double theta = radians(degrees);
    const double s = std::sin(theta), c = std::cos(theta);
    PaddedPosition references[kBlock][kBlock], displacements[kBlock][kBlock];
    for (int i = 0; i < kBlock; ++i) {
        for (int j = 0; j < kBlock; ++j) {
            references[i][j] = referencePosition(s, c, i, j);
            displacements[i][j] = displacement(s, c, i, j);
        }
    }
    int write = 0;
    for (int row = 0; row < kSide; ++row) {
        for (int col = 0; col < kSide; ++col) {
            const PaddedPosition ref = references[row / kBlock][col / kBlock];
            const PaddedPosition d = displacements[row % kBlock][col % kBlock];
            const int srcRow = ref.row + d.row - kPad, srcCol = ref.col + d.col - kPad;
            const bool inside = srcRow >= 0 && srcRow < kSide && srcCol >= 0 && srcCol < kSide;
            out[write++] = inside ? source[srcRow * kSide + srcCol] : 0;
        }
    }
}

}  // namespace

Image testPattern()
{
    Image out;
    out.reserve(kPixels);
    for (int i = 0; i < kSide; ++i) {
        for (int j = 0; j < kSide; ++j) {
            const int a = (i ^ j) & 255;
            const int b = (255 * i) / 1024;
            const int c = (255 * j) / 1024;
            const Pixel r = (a * (255 - b)) / 255, g = (a * c) / 255, bl = (a * b) / 255;
            out.push_back(0xFF000000u | (bl << 16) | (g << 8) | r);
        }
    }
    return out;
}

double radians(int degrees) { return (degrees * kPi) / 180; }

void render(int algo, int degrees, const Image &source, Image &out)
{
    out.resize(kPixels);
    switch (algo) {
    case 1: perPixel(doubleWalk(degrees), source, out); break;
    case 2: spanRender(doubleWalk(degrees), source, out); break;
    case 3: perPixel(floatWalk(degrees), source, out); break;
    case 4: spanRender(floatWalk(degrees), source, out); break;
    case 5: perPixel(fixedWalk(degrees), source, out); break;
    // The span table holds what the fixed-point search finds, and unrolling changes no sample.
    case 6: case 7: case 8: case 9: spanRender(fixedWalk(degrees), source, out); break;
    // The unrolled block copy reads the same elements.
    case 0: case 10: blockRender(degrees, source, out); break;
    }
}

Image render(int algo, int degrees, const Image &source)
{
    Image out;
    render(algo, degrees, source, out);
    return out;
}

void spanBounds(int degrees, int left[kSide], int right[kSide])
{
    const std::vector<Span> spans = searchSpans(fixedWalk(degrees));
    for (int j = 0; j < kSide; ++j) {
        left[j] = spans[j].left;
        right[j] = spans[j].right;
    }
}

void blockTables(int degrees, int references[kSide], int displacements[kSide])
{
    const double theta = radians(degrees);
    const double s = std::sin(theta), c = std::cos(theta);
    for (int i = 0; i < kBlock; ++i) {
        for (int j = 0; j < kBlock; ++j) {
            const PaddedPosition ref = referencePosition(s, c, i, j);
            references[i * kBlock + j] = ref.row * kExtSide + ref.col;
        }
    }
    for (int k = 0; k < kBlock; ++k) {
        for (int l = 0; l < kBlock; ++l) {
            const PaddedPosition d = displacement(s, c, k, l);
            displacements[k * kBlock + l] = d.row * kExtSide + d.col;
        }
    }
}

std::uint64_t fnv1a(const void *bytes, std::size_t n)
{
    const auto *p = static_cast<const unsigned char *>(bytes);
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t k = 0; k < n; ++k) {
        h ^= p[k];
        h *= 0x100000001b3ull;
    }
    return h;
}

std::uint64_t imageHash(const Pixel *pixels)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(4 * static_cast<std::size_t>(kPixels));
    for (int k = 0; k < kPixels; ++k)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<unsigned char>(pixels[k] >> shift));
    return fnv1a(bytes.data(), bytes.size());
}

}  // namespace model
