/* Kernels with one fault each, for the loader's and the checks' tests: a right nearest-neighbour
 * step, wrapped by a step with the fault that KERNEL_<FAULT> selects (KERNEL_RIGHT: none). */
#include <math.h>

#include <rotbench/kernel.h>

/* The example's rotation with each row's positions stepped along it and floored by a cast (they
 * stay above -1024): the same samples but within rounding of a pixel's edge, which the checks'
 * one-pixel rule allows, at a third of the example's cost (it calls floor twice a pixel), since the
 * tests run these kernels through whole benches and under the sanitizers. */
static inline void nearest_step(const struct rotbench_step *s)
{
    const double sn = sin(s->radians), cs = cos(s->radians);
    for (int j = s->row_begin; j < s->row_end; j++) {
        double x = 511.5 - cs * 511.5 - sn * (j - 511.5) + 1024, y = 511.5 - sn * 511.5 + cs * (j - 511.5) + 1024;
        uint32_t *out = s->dst + j * ROTBENCH_SIDE;
        for (int i = 0; i < ROTBENCH_SIDE; i++, x += cs, y += sn) {
            const unsigned c = (unsigned)(int)x - 1024, r = (unsigned)(int)y - 1024;
            out[i] = c < ROTBENCH_SIDE && r < ROTBENCH_SIDE ? s->src[r * ROTBENCH_SIDE + c] : 0;
        }
    }
}

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* Calls at 200 degrees: a kernel that changes its ways later in a run. The rounds of --quick
 * --rounds 3 step through 1 to 90, 91 to 180 and 181 to 270 degrees, and the check before timing
 * through each of them once: at one thread, the second call at 200 degrees is in the third round,
 * after two finished rounds. */
#if defined(KERNEL_HANGS) || defined(KERNEL_EXITS) || defined(KERNEL_UNDERSCORE_EXITS)
static int at200;

static int second_time_at_200(const struct rotbench_step *s)
{
    if (s->row_begin == 0 && s->degrees == 200 && ++at200 == 2) {
        const char *mark = getenv("KERNEL_MARK");   /* the test waits for this file */
        if (mark) fclose(fopen(mark, "w"));
        return 1;
    }
    return 0;
}
#endif

#ifdef KERNEL_HANGS_UNDER_VALGRIND
#include <valgrind/valgrind.h>
#endif

#ifdef KERNEL_OWN_THREAD_EXITS
#include <pthread.h>
#include <semaphore.h>

/* A thread of the kernel's own that calls exit once told to, while the bench goes on between the
 * kernel's calls: told at the last step of the kernel's sample in the third round of --quick
 * --rounds 3 (its second step from 269 to 270 degrees, after the check's), after two finished
 * rounds. */
static sem_t told;

static void *exits_when_told(void *unused)
{
    (void)unused;
    while (sem_wait(&told) != 0) {}
    exit(0);
}

int rotbench_kernel_init(void)
{
    pthread_t thread;
    sem_init(&told, 0, 0);
    return pthread_create(&thread, NULL, exits_when_told, NULL);
}
#endif

#ifdef KERNEL_OVERFLOWS_IN_WORKERS
#include <pthread.h>

/* Deep enough to pass any thread's stack: each frame is still in use after the call below it,
 * so the calls cannot be made a loop. */
static int deep(int n)
{
    volatile char frame[64];   /* small frames: the fault comes with the stack pointer at the end */
    frame[0] = (char)n;
    if (n < (1 << 30)) frame[1] = (char)deep(n + 1);   /* never ends: the stack does first */
    return frame[0] + frame[1];
}

#endif

#if defined(KERNEL_OVERFLOWS_IN_WORKERS) || defined(KERNEL_CRASHES_IN_WORKERS)
#include <pthread.h>

/* The loading thread, which is the one that calls the kernel for its own share of the rows. */
static pthread_t loader;
int rotbench_kernel_init(void)
{
    loader = pthread_self();
    return 0;
}

static atomic_int a_worker_came;

/* The calling thread's first call of a split step (rows from 0, ending short of the last) waits
 * (10 s at most) for a worker's call: on a busy machine the workers may come late, and the calling
 * thread, which takes what is left of the others' shares, would otherwise run every row itself. */
static void wait_for_a_worker(const struct rotbench_step *s)
{
    if (s->row_begin == 0 && s->row_end < ROTBENCH_SIDE)
        for (int ms = 0; ms < 10000 && !atomic_load(&a_worker_came); ms++) usleep(1000);
}
#endif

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
#if defined(KERNEL_ODD_NAME)
    return "odd\033]0;title\007name";   /* control characters a terminal would obey */
#elif defined(KERNEL_LONG_NAME)
    static char name[100001];          /* a name no table could give a column to */
    if (!name[0]) memset(name, 'n', sizeof name - 1);
    return name;
#else
    return KERNEL_NAME;
#endif
}

#ifdef KERNEL_PRINTS_ON_LOAD
/* A line on standard output while it loads, where a worker's answers went once. */
int rotbench_kernel_init(void)
{
    printf("the kernel says hello\n");
    fflush(stdout);
    return 0;
}
#endif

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
    /* Only in the rows a worker thread takes. */
    if (!pthread_equal(pthread_self(), loader)) {
        atomic_store(&a_worker_came, 1);
        volatile uintptr_t nowhere = 16;
        *(uint32_t *)nowhere = (uint32_t)s->degrees;
    }
    wait_for_a_worker(s);
    nearest_step(s);
#elif defined(KERNEL_RIGHT_AT_CHECK_ANGLES)
    /* Right where a check of a few angles looks, nothing written anywhere else. */
    if (s->degrees == 30 || s->degrees == 135 || s->degrees == 250) nearest_step(s);
#elif defined(KERNEL_RIGHT_FOR_A_WHILE)
    /* Right through the checks before timing, then nothing written: a --quick run checks 180
     * angles and a few more steps, and times 180. */
    static int steps;
    if (s->row_begin == 0) steps++;
    if (steps <= 250) nearest_step(s);
#elif defined(KERNEL_HANGS)
    if (second_time_at_200(s))
        for (;;) pause();
    nearest_step(s);
#elif defined(KERNEL_EXITS)
    if (second_time_at_200(s)) exit(0);
    nearest_step(s);
#elif defined(KERNEL_UNDERSCORE_EXITS)
    if (second_time_at_200(s)) _exit(0);
    nearest_step(s);
#elif defined(KERNEL_EXITS_ON_WORKER)
    /* exit on a pool's worker thread, in the first step at 200 degrees split over threads: in the
     * third round of --quick --rounds 3 --threads 4 (the checks before timing split steps at 30,
     * 135 and 250 degrees only). The calling thread's first call of a split step is for rows from
     * 0 and ends short of the last row; a worker's calls come while it runs or after. */
    static atomic_int split_at200;
    const int calling = syscall(SYS_gettid) == getpid();
    if (s->degrees == 200 && s->row_begin == 0 && s->row_end < ROTBENCH_SIDE &&
        atomic_fetch_add(&split_at200, 1) == 0 && calling)
        /* The calling thread holds that step (for 10 s at most) until a worker's call ends the
         * process: on a busy machine the workers may come late, and the calling thread would
         * otherwise finish the step without them. */
        for (int ms = 0; ms < 10000; ms++) usleep(1000);
    if (s->degrees == 200 && !calling && atomic_load(&split_at200) == 1) exit(0);
    nearest_step(s);
#elif defined(KERNEL_OWN_THREAD_EXITS)
    /* A sample's last step: 270 degrees after 269 (the untimed steps before a sample repeat the
     * angle the previous one ended at). */
    static int at270, previous = -1;
    nearest_step(s);
    if (s->row_begin == 0) {
        if (s->degrees == 270 && previous == 269 && ++at270 == 2) sem_post(&told);
        previous = s->degrees;
    }
#elif defined(KERNEL_WORKS_ONLY_WATCHED)
    /* The work done only when the previous call returned more than 200 us ago, as a check's calls
     * do: in a timed sample, where the calls come back to back, nothing is written. */
    static struct timespec last;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - last.tv_sec) * 1000000000L + (now.tv_nsec - last.tv_nsec) > 200000) nearest_step(s);
    clock_gettime(CLOCK_MONOTONIC, &last);
#elif defined(KERNEL_SLOW_FIRST_CALL)
    /* The process's first call takes 1.5 s: in the checks before any timing. */
    static int calls;
    if (calls++ == 0) usleep(1500000);
    nearest_step(s);
#elif defined(KERNEL_HANGS_UNDER_VALGRIND)
    /* Right on the processor; under valgrind (count's runs), a call that never returns. */
    if (RUNNING_ON_VALGRIND)
        for (;;) pause();
    nearest_step(s);
#elif defined(KERNEL_CLEARS)
    /* Its rows cleared to 0, the source never read: the rotation of a picture of transparent black
     * only, written faster than a copy of the same bytes. */
    memset(s->dst + s->row_begin * ROTBENCH_SIDE, 0, sizeof(uint32_t) * ROTBENCH_SIDE * (s->row_end - s->row_begin));
#elif defined(KERNEL_OVERFLOWS_IN_WORKERS)
    /* A stack overflow on a pool's worker thread. */
    if (pthread_equal(pthread_self(), loader)) {
        wait_for_a_worker(s);
    } else {
        atomic_store(&a_worker_came, 1);
        deep(s->degrees);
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
