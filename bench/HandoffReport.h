// ekm-bench --handoffs: what one encryption costs in waiting rather than in time. For 1,000
// encryptions through the exports (thumbprint cached) and 1,000 bare POSTs of the same body, the
// tasks handed to cpprestsdk's shared thread pool per encryption, by the calling thread and by the
// pool's own threads, and how often the calling thread went to sleep. Unlike times, these counts
// hardly change with the machine's load, so they show a new wait at once. One thread, so that the
// pool's count belongs to the calls measured.
#pragma once

#include <ostream>

#include "BenchmarkRig.h"

// REQUIRES: PoolHandoffCounter::installed() ran before the rig was made.
void reportHandoffs(BenchmarkRig& rig, std::ostream& out);
