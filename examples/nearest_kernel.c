/* A plain nearest-neighbour rotation as a rotbench kernel: each output pixel computes its source
 * position directly from the formulas in rotbench/kernel.h and samples the pixel it falls in. */
#include <math.h>

#include <rotbench/kernel.h>

int rotbench_kernel_abi(void) { return ROTBENCH_KERNEL_ABI; }

const char *rotbench_kernel_name(void) { return "nearest (example)"; }

void rotbench_kernel_step(const struct rotbench_step *s)
{
    const double sn = sin(s->radians), cs = cos(s->radians);
    for (int j = s->row_begin; j < s->row_end; j++)
        for (int i = 0; i < ROTBENCH_SIDE; i++) {
            const double x = 511.5 + cs * (i - 511.5) - sn * (j - 511.5);
            const double y = 511.5 + sn * (i - 511.5) + cs * (j - 511.5);
            const int c = (int)floor(x), r = (int)floor(y);   /* pixel k covers [k, k + 1) */
            const int in = c >= 0 && c < ROTBENCH_SIDE && r >= 0 && r < ROTBENCH_SIDE;
            s->dst[j * ROTBENCH_SIDE + i] = in ? s->src[r * ROTBENCH_SIDE + c] : 0;
        }
}
