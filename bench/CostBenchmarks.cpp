#include "CostBenchmarks.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// What the benchmarks share: a session, the first key with its thumbprint in the key cache, and
// a plaintext with its ciphertext under that key.
struct CostContext {
    explicit CostContext(BenchmarkRig& rig);
    // The thumbprint of the second version of key `keys`, whose first version the key cache holds.
    Thumbprint uncachedTarget(int keys);

    BenchmarkRig& rig;
    SessionRecord session;
    std::string keyName;
    Thumbprint key{};
    std::vector<uint8_t> plaintext;
    std::vector<uint8_t> ciphertext;  // as the host holds it: one byte per character of the text
    std::string ciphertextText;       // as the server sends it
    std::map<int, Thumbprint> uncachedTargets;
};

// A symmetric key's worth of bytes: what the host encrypts under an asymmetric key.
std::vector<uint8_t> samplePlaintext()
{
    std::vector<uint8_t> bytes(32);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    return bytes;
}

CostContext::CostContext(BenchmarkRig& rig)
    : rig(rig), session(rig.openSession()), keyName(BenchmarkRig::keyName(1)), plaintext(samplePlaintext())
{
    rig.ensureKeys(1);
    key = rig.cacheKey(session, keyName);
    if (rig.encrypt(session, key, plaintext, ciphertext) != EkmResult::Success) {
        throw std::runtime_error("the first encryption failed");
    }
    ciphertextText.assign(ciphertext.begin(), ciphertext.end());
}

// An honest uncached lookup has to miss the key cache on every iteration, yet the first miss of a
// key fills the cache for it. The key cache keeps one entry per key name and never replaces it, so
// while it holds version 1 of a key, a lookup of version 2's thumbprint misses every time and
// does all that a first lookup does: it lists the keys, reads every key listed up to the match,
// computes each version's thumbprint, and calls KeyCache::add, which saves key_cache.json (an
// unchanged file here, a file with one more entry on a real first lookup). The target is the last
// of the first `keys` keys, so each lookup sends 1 + keys requests.
Thumbprint CostContext::uncachedTarget(int keys)
{
    const auto known = uncachedTargets.find(keys);
    if (known != uncachedTargets.end()) return known->second;
    rig.ensureKeys(keys);
    const std::string name = BenchmarkRig::keyName(keys);
    const Thumbprint first = rig.thumbprintOf(session, name + "?version=1");
    if (rig.keyInfoByThumb(session, first) != EkmResult::Success) {
        throw std::runtime_error("caching version 1 of " + name + " failed");
    }
    const Thumbprint second = rig.thumbprintOf(session, name + "?version=2");
    if (second == first) throw std::runtime_error(name + " has no second version");
    return uncachedTargets[keys] = second;
}

// Requests the server received per iteration since the last clearRequests.
void countRequests(benchmark::State& state, const BenchmarkRig& rig)
{
    try {
        state.counters["requests"] =
            benchmark::Counter(static_cast<double>(rig.server().requests().size()), benchmark::Counter::kAvgIterations);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

// Times step once per iteration. A step that answers false ends the run with the failure text;
// one that throws, with the exception's text.
template <typename Step>
void runSteps(benchmark::State& state, const char* failure, Step step)
{
    for (auto _ : state) {
        try {
            if (!step()) {
                state.SkipWithError(failure);
                break;
            }
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
}

// runSteps, counting the server's requests per iteration as well.
template <typename Step>
void measure(benchmark::State& state, const BenchmarkRig& rig, const char* failure, Step step)
{
    rig.server().clearRequests();
    runSteps(state, failure, step);
    countRequests(state, rig);
}

void encryptThroughExports(benchmark::State& state, CostContext& context)
{
    std::vector<uint8_t> out;
    measure(state, context.rig, "SqlCryptEncrypt failed", [&] {
        return context.rig.encrypt(context.session, context.key, context.plaintext, out) == EkmResult::Success;
    });
}

void encryptBarePost(benchmark::State& state, CostContext& context)
{
    measure(state, context.rig, "", [&] {
        benchmark::DoNotOptimize(context.rig.bare().encrypt(context.keyName, context.plaintext));
        return true;
    });
}

void decryptThroughExports(benchmark::State& state, CostContext& context)
{
    std::vector<uint8_t> out;
    measure(state, context.rig, "SqlCryptDecrypt failed or answered other bytes", [&] {
        return context.rig.decrypt(context.session, context.key, context.ciphertext, out) == EkmResult::Success &&
               out == context.plaintext;
    });
}

void decryptBarePost(benchmark::State& state, CostContext& context)
{
    measure(state, context.rig, "the bare decryption answered other bytes", [&] {
        return context.rig.bare().decrypt(context.keyName, context.ciphertextText) == context.plaintext;
    });
}

void lookUpThumbprint(benchmark::State& state, CostContext& context, const Thumbprint& thumbprint,
                      const std::string& expectedName)
{
    std::string name;
    measure(state, context.rig, "SqlCryptGetKeyInfoByThumb failed or found another key", [&] {
        return context.rig.keyInfoByThumb(context.session, thumbprint, &name) == EkmResult::Success &&
               name == expectedName;
    });
}

void lookUpCachedThumbprint(benchmark::State& state, CostContext& context)
{
    lookUpThumbprint(state, context, context.key, context.keyName);
}

void lookUpUncachedThumbprint(benchmark::State& state, CostContext& context)
{
    const int keys = static_cast<int>(state.range(0));
    Thumbprint target{};
    try {
        target = context.uncachedTarget(keys);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
    lookUpThumbprint(state, context, target, BenchmarkRig::keyName(keys));
}

// Runs on each of the benchmark's threads; every thread has its own session, as host threads of
// different connections would.
void encryptThroughput(benchmark::State& state, CostContext& context)
{
    SessionRecord session;
    try {
        session = context.rig.openSession();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
    std::vector<uint8_t> out;
    for (auto _ : state) {
        if (context.rig.encrypt(session, context.key, context.plaintext, out) != EkmResult::Success) {
            state.SkipWithError("SqlCryptEncrypt failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    context.rig.closeSession(session);
}

// EncryptThroughput's yardstick: the same encryption as EncryptBarePost, with a client object of
// the thread's own, as the module's threads each have their own session.
void bareThroughput(benchmark::State& state, CostContext& context)
{
    const BareKeyServerClient client = context.rig.bare();
    runSteps(state, "", [&] {
        benchmark::DoNotOptimize(client.encrypt(context.keyName, context.plaintext));
        return true;
    });
    state.SetItemsProcessed(state.iterations());
}

using CostBenchmark = void (*)(benchmark::State&, CostContext&);

constexpr int ratioRepetitions = 5;
constexpr int throughputRepetitions = 5;

benchmark::internal::Benchmark* add(const char* name, CostBenchmark function,
                                    const std::shared_ptr<CostContext>& context)
{
    return benchmark::RegisterBenchmark(name, [function, context](benchmark::State& state) {
               function(state, *context);
           })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

void registerCostBenchmarks(BenchmarkRig& rig)
{
    auto context = std::make_shared<CostContext>(rig);
    // The ratio compares the medians of several repetitions; run with random interleaving (main
    // asks for it), an export and its yardstick see the same drift in the machine's load.
    for (const auto& entry : {std::make_pair("EncryptThroughExports", encryptThroughExports),
                              std::make_pair("EncryptBarePost", encryptBarePost),
                              std::make_pair("DecryptThroughExports", decryptThroughExports),
                              std::make_pair("DecryptBarePost", decryptBarePost)}) {
        add(entry.first, entry.second, context)->Repetitions(ratioRepetitions)->ReportAggregatesOnly(true);
    }
    add("ThumbprintLookupCached", lookUpCachedThumbprint, context);
    add("ThumbprintLookupUncached", lookUpUncachedThumbprint, context)
        ->ArgName("keys")
        ->Arg(10)
        ->Arg(100)
        ->Unit(benchmark::kMillisecond);
    // Each thread count of the module runs beside the same thread count of the bare client, both
    // repeated and interleaved like the ratios above.
    for (const auto& entry : {std::make_pair("EncryptThroughput", encryptThroughput),
                              std::make_pair("BareThroughput", bareThroughput)}) {
        add(entry.first, entry.second, context)
            ->ThreadRange(1, 8)
            ->Repetitions(throughputRepetitions)
            ->ReportAggregatesOnly(true);
    }
}

std::vector<RatioReporter::Ratio> costRatios()
{
    return {{"SqlCryptEncrypt", "EncryptThroughExports", "EncryptBarePost"},
            {"SqlCryptDecrypt", "DecryptThroughExports", "DecryptBarePost"}};
}

RatioReporter::Throughput throughputRatio() { return {"EncryptThroughput", "BareThroughput"}; }
