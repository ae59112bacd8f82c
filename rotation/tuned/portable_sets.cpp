// The kernel sets of a build for a processor with no vector kernels of its own: the portable set.
#include "rotation/tuned/band_kernels.h"

const std::vector<KernelSet> &kernelSets()
{
    static const std::vector<KernelSet> sets = {kPortableSet};
    return sets;
}
