// What the module costs, against the rig's key server:
//   EncryptThroughExports / EncryptBarePost, DecryptThroughExports / DecryptBarePost
//       one 32-byte encryption (decryption) through the exports, the key's thumbprint cached,
//       next to a bare cpprestsdk POST of the same body to the same endpoint;
//   ThumbprintLookupCached, ThumbprintLookupUncached/keys:10 and /keys:100
//       SqlCryptGetKeyInfoByThumb answered by the key cache, and one that walks the key list;
//   EncryptThroughput/threads:1, 2, 4, 8, BareThroughput/threads:1, 2, 4, 8
//       encryptions per second with that many host threads, each with its own session, next to
//       the bare POST of EncryptBarePost on as many threads, each with its own client object.
// All of them time wall clock: the work happens on the library's I/O threads and in the server.
#pragma once

#include <vector>

#include "BenchmarkRig.h"
#include "RatioReporter.h"

// Registers the benchmarks; the rig must outlive the run. Creates and caches the first key.
void registerCostBenchmarks(BenchmarkRig& rig);

// The pairs whose ratio the run reports.
std::vector<RatioReporter::Ratio> costRatios();
// The module's throughput and its yardstick, compared at each thread count.
RatioReporter::Throughput throughputRatio();
