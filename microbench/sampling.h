// Microbenchmarks of the bench's sampling: tuned 9 timed as the bench's rounds time it, to set
// beside BM_Algorithm's plain loop of the same steps.
#pragma once

void registerSamplingBenchmarks();
