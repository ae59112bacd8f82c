// Microbenchmarks of the pool that splits a tuned step: the product's pool against a plain
// spinning pool of fixed slices, on the copy ceiling's work, at every thread count up to maxThreads.
#pragma once

void registerPoolBenchmarks(int maxThreads);
