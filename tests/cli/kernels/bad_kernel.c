/* Kernels with one fault each, for the loader's and the checks' tests: the example kernel's step
 * under another name, wrapped by a step with the fault that KERNEL_<FAULT> selects. */
#define rotbench_kernel_abi nearest_abi
#define rotbench_kernel_name nearest_name
#define rotbench_kernel_step nearest_step
#include "nearest_kernel.c"
#undef rotbench_kernel_abi
#undef rotbench_kernel_name
#undef rotbench_kernel_step

#include <string.h>

int rotbench_kernel_abi(void)
{
#ifdef KERNEL_WRONG_VERSION
    return 2;
#else
    return ROTBENCH_KERNEL_ABI;
#endif
}

const char *rotbench_kernel_name(void)
{
#ifdef KERNEL_ODD_NAME
    return "odd\033]0;title\007name";   /* control characters a terminal would obey */
#else
    return KERNEL_NAME;
#endif
}

#ifdef KERNEL_INIT_REFUSES
int rotbench_kernel_init(void) { return 3; }
#endif

#ifndef KERNEL_MISSING_STEP
void rotbench_kernel_step(const struct rotbench_step *s)
{
#if defined(KERNEL_WRONG_OUTPUT)
    /* The source unturned. */
    memcpy(s->dst + s->row_begin * ROTBENCH_SIDE, s->src + s->row_begin * ROTBENCH_SIDE,
           sizeof(uint32_t) * ROTBENCH_SIDE * (s->row_end - s->row_begin));
#elif defined(KERNEL_SKIPS_LAST_ROW)
    /* One row in 1024 missing at one thread: too few for the comparison with simple to notice. */
    struct rotbench_step part = *s;
    part.row_end--;
    nearest_step(&part);
#elif defined(KERNEL_SKIPS_FIRST_BAND_END)
    /* The last row of a call for rows 0 to k < 1023 left alone: only a split over threads asks. */
    struct rotbench_step part = *s;
    if (part.row_begin == 0 && part.row_end < ROTBENCH_SIDE) part.row_end--;
    nearest_step(&part);
#elif defined(KERNEL_IGNORES_RANGE)
    /* Every row, whatever it was asked for. */
    struct rotbench_step all = *s;
    all.row_begin = 0;
    all.row_end = ROTBENCH_SIDE;
    nearest_step(&all);
#elif defined(KERNEL_CRASHES_IN_WORKERS)
    /* Only in the bands a worker thread takes, split over four threads or more. */
    if (s->row_begin > 0 && s->row_end - s->row_begin <= ROTBENCH_SIDE / 4) {
        volatile uintptr_t nowhere = 16;
        *(uint32_t *)nowhere = (uint32_t)s->degrees;
    }
    nearest_step(s);
#elif defined(KERNEL_CRASHES)
    /* A store to an address no page holds, hidden from the compiler and the sanitizers' null check. */
    volatile uintptr_t nowhere = 16;
    *(uint32_t *)nowhere = (uint32_t)s->degrees;
#else
    nearest_step(s);
#endif
}
#endif
