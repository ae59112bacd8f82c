/* rotbench kernel interface, version 1: a rotation step in a shared library of your own, loaded by
 * "rotbench-cli bench --kernel FILE.so" and "rotbench-cli render --kernel FILE.so".
 *
 * The library exports, with C linkage:
 *   int rotbench_kernel_abi(void);            returns ROTBENCH_KERNEL_ABI (1), the version built against
 *   const char *rotbench_kernel_name(void);   the name shown in reports (a string that stays valid)
 *   void rotbench_kernel_step(const struct rotbench_step *s);
 *                                             one step: writes output rows s->row_begin to s->row_end - 1
 *   int rotbench_kernel_init(void);           optional, called once after loading; non-zero refuses
 *                                             the kernel (it is not run)
 *
 * The geometry is the benchmark's: output pixel (column i, row j) shows the source at
 *   x = 511.5 + cos(radians) * (i - 511.5) - sin(radians) * (j - 511.5)
 *   y = 511.5 + sin(radians) * (i - 511.5) + cos(radians) * (j - 511.5)
 * (source column x, row y), nearest sample, 0 (transparent black) outside the source. Before it is
 * timed, a kernel's output is checked against the built-in reference at every whole degree the
 * bench will time, after each timed sample (the output its last step left), and again after timing
 * at some of them: nearly every pixel must equal it or one of its eight neighbours; every pixel of its rows must be written; split over threads it must give
 * exactly its one-thread output. A call that does not return within --kernel-timeout seconds, or a
 * kernel that calls exit or _exit (within a call, or on a thread of its own at any time), ends the
 * run.
 *
 * A step may be split over threads: several calls at once, for disjoint row ranges of the same
 * step, each of which must write exactly its own rows, read only the sources and keep no state
 * that another call changes. All pointers stay valid for the life of the process; the kernel must
 * not write the sources.
 *
 * Kernels run inside rotbench-cli and are trusted code: loading one runs its constructors, and a
 * kernel can do anything the program can. A crash ends the run with a line naming the kernel.
 *
 * Build one with: cc -O2 -shared -fPIC -I include examples/nearest_kernel.c -o nearest.so
 */
#ifndef ROTBENCH_KERNEL_H
#define ROTBENCH_KERNEL_H

#include <stdint.h>

#define ROTBENCH_KERNEL_ABI 1
#define ROTBENCH_SIDE 1024       /* source and output are 1024 x 1024 pixels */
#define ROTBENCH_PAD 256         /* zero border of src_padded */
#define ROTBENCH_PADDED_SIDE 1536

#ifdef __cplusplus
extern "C" {
#endif

/* One step's work. Images are row-major, pixel (row r, column c) at index r * side + c, row 0 the
 * bottom of the picture; a pixel is one 32-bit word whose bytes in memory are R, G, B, A. */
struct rotbench_step {
    const uint32_t *src;             /* 1024 x 1024 source */
    const uint32_t *src_transposed;  /* the transposed source: src_transposed[c * 1024 + r] = src[r * 1024 + c] */
    const uint32_t *src_padded;      /* 1536 x 1536, the source at row 256, column 256 inside a zero border */
    uint32_t *dst;                   /* 1024 x 1024 output */
    int degrees;                     /* 0 to 359 */
    double radians;                  /* degrees * 3.141592653589793 / 180, the product first */
    int row_begin, row_end;          /* the output rows this call writes, end exclusive */
};

/* Declared here so that a kernel's definitions are checked against them, and exported even from a
 * library built with -fvisibility=hidden. */
#if defined(__GNUC__)
#define ROTBENCH_KERNEL_EXPORT __attribute__((visibility("default")))
#else
#define ROTBENCH_KERNEL_EXPORT
#endif

ROTBENCH_KERNEL_EXPORT int rotbench_kernel_abi(void);
ROTBENCH_KERNEL_EXPORT const char *rotbench_kernel_name(void);
ROTBENCH_KERNEL_EXPORT void rotbench_kernel_step(const struct rotbench_step *s);
ROTBENCH_KERNEL_EXPORT int rotbench_kernel_init(void);

#ifdef __cplusplus
}
#endif

#endif /* ROTBENCH_KERNEL_H */
