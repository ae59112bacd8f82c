/* Kernels for the counts' tests: the example kernel at every angle but 0 degrees, and at 0 degrees a
 * step whose cost is known from its code alone. At 0 degrees the turn is the identity (x = i, y = j
 * exactly), so a copy of the source is the right output, and both pass the checks there.
 *   KERNEL_COPY:   each row range copied by a loop of six instructions a pixel: one load, one
 *                  store, two pointer steps, a compare and a conditional branch.
 *   KERNEL_AVX512: the copy, and under valgrind first an AVX-512 instruction, which valgrind
 *                  cannot run (run natively, it would need a processor that has AVX-512). */
#define rotbench_kernel_name nearest_name
#define rotbench_kernel_step nearest_step
#include "nearest_kernel.c"
#undef rotbench_kernel_name
#undef rotbench_kernel_step

#include <string.h>
#include <valgrind/valgrind.h>

const char *rotbench_kernel_name(void)
{
#ifdef KERNEL_COPY
    return "copy at 0 degrees";
#else
    return "AVX-512 at 0 degrees";
#endif
}

void rotbench_kernel_step(const struct rotbench_step *s)
{
    if (s->degrees != 0) {
        nearest_step(s);
        return;
    }
    const uint32_t *from = s->src + s->row_begin * ROTBENCH_SIDE;
    uint32_t *to = s->dst + s->row_begin * ROTBENCH_SIDE;
    uint32_t *const end = s->dst + s->row_end * ROTBENCH_SIDE;
    if (to == end) return;
#ifdef KERNEL_COPY
    /* Written out, so that no compiler can turn it into another loop or a call. */
    __asm__ volatile("1:\n\t"
                     "movl (%[from]), %%eax\n\t"
                     "movl %%eax, (%[to])\n\t"
                     "addq $4, %[from]\n\t"
                     "addq $4, %[to]\n\t"
                     "cmpq %[end], %[to]\n\t"
                     "jne 1b"
                     : [from] "+r"(from), [to] "+r"(to)
                     : [end] "r"(end)
                     : "eax", "memory", "cc");
#else
    if (RUNNING_ON_VALGRIND) __asm__ volatile("vpxord %%zmm0, %%zmm0, %%zmm0" ::: "xmm0", "memory");
    memcpy(to, from, sizeof(uint32_t) * (size_t)(end - to));
#endif
}
