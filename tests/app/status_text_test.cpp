/*
 * Checks the status text against literals by setting the globals it is built from and letting
 * formatStatus fill a caller's buffer of kStatusSize characters.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/settings.h"
#include "app/stats.h"
#include "app/status_text.h"
#include "rotation/registry.h"

namespace {

struct StatusCase {
    int fps, stepsPerDraw, rotType;
    const char *text;
};

// The fps figure is the pps figure, in hundredths, divided by stepsPerDraw and cut, not rounded:
// 12345 over 2 gives 6172, shown as 61.72. The skip is stepsPerDraw less one.
const StatusCase kCases[] = {
    {0, 1, 9, "0.00 pps 0.00 fps (skip 0) algo-9(boundary(int, pre, unroll))"},
    {12345, 2, 9, "123.45 pps 61.72 fps (skip 1) algo-9(boundary(int, pre, unroll))"},
    {1205, 1, 0, "12.05 pps 12.05 fps (skip 0) algo-0(DC block)"},     // the tenths' zero stays
    {7, 3, 10, "0.07 pps 0.02 fps (skip 2) algo-10(DC block unroll)"},
    {5, 100, 1, "0.05 pps 0.00 fps (skip 99) algo-1(simple)"},
    {2500000, 4, 5, "25000.00 pps 6250.00 fps (skip 3) algo-5(simple(int))"},
    // The longest text there can be still fits the buffer whole.
    {INT_MAX, 2, 9, "21474836.47 pps 10737418.23 fps (skip 1) algo-9(boundary(int, pre, unroll))"},
};

TEST(StatusText, Format)
{
    for (const StatusCase &c : kCases) {
        SCOPED_TRACE(c.text);
        fps = c.fps;
        stepsPerDraw = c.stepsPerDraw;
        rotType = c.rotType;
        char str[kStatusSize];
        formatStatus(str);
        EXPECT_EQ(std::string(str), c.text);
    }
}

}  // namespace
