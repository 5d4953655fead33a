// iterate() in nanoseconds per grain-step, beside its floor of two rand() calls per grain, and the ratio
// of the two measured in the same run. For the sorted beds also the C library's qsort alone, on records
// of the bed's key size already in order: what the direction sort cannot get below while it calls qsort.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Orvane_GrainBed.h"
#include "board.h"

namespace {

struct Bed {
    const char* name;
    dimension_t w, h;
    grain_count_t n;
    bool sort;
    int copies;  // beds stepped in turn per iteration
};

// grain_count_t is 16 bits, so a bed holds at most 65535 grains. A million grains at the density of
// 2048x2048/1M are 16 beds of 2048x128 with 65535 each, stepped one after another: the same bitmap bytes
// and grain records in all.
// Each size with the direction sort off and on.
constexpr Bed kBeds[] = {
    {"55x44/256", 55, 44, 256, false, 1},
    {"55x44/256/sort", 55, 44, 256, true, 1},
    {"512x512/50000", 512, 512, 50000, false, 1},
    {"512x512/50000/sort", 512, 512, 50000, true, 1},
    {"2048x2048/65535", 2048, 2048, 65535, false, 1},
    {"2048x2048/65535/sort", 2048, 2048, 65535, true, 1},
    {"16x2048x128/1048560", 2048, 128, 65535, false, 16},
    {"16x2048x128/1048560/sort", 2048, 128, 65535, true, 16},
};

// tiltsand's inputs: a force of 1.0 straight down, and az 64; free fall reads no acceleration at all.
struct Input {
    const char* name;
    int16_t ax, ay, az;
};
constexpr Input kTilt = {"rest-under-tilt", 0, 10000, 64};
constexpr Input kFall = {"free-fall", 0, 0, 0};

using Beds = std::vector<std::unique_ptr<Orvane_GrainBed>>;

// The beds of a case, kept across the framework's repeated calls: settling the big beds takes seconds.
Beds& bedsFor(const Bed& b, const Input& in) {
    static std::map<std::string, Beds> cases;
    Beds& beds = cases[std::string(b.name) + in.name];
    if (beds.empty()) {
        board::rngSeed(1);
        for (int c = 0; c < b.copies; c++) {
            beds.push_back(std::make_unique<Orvane_GrainBed>(b.w, b.h, b.n, 1, 32, b.sort));
            if (!beds.back()->begin()) std::abort();
            beds.back()->randomize();
            // A grain falls at most a cell per step: the height plus a margin lets the pile settle.
            if (in.ay != 0)
                for (int s = 0; s < b.h + 64; s++) beds.back()->iterate(in.ax, in.ay, in.az);
        }
    }
    return beds;
}

void iterateBench(benchmark::State& state, Bed b, Input in) {
    Beds& beds = bedsFor(b, in);
    for (auto _ : state)
        for (auto& bed : beds) bed->iterate(in.ax, in.ay, in.az);
    const double grains = static_cast<double>(b.n) * b.copies;
    state.counters["grains"] = grains;
    state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * grains));
}

void randFloor(benchmark::State& state, long n) {
    for (auto _ : state)
        for (long i = 0; i < n; i++) {
            benchmark::DoNotOptimize(rand());
            benchmark::DoNotOptimize(rand());
        }
    state.counters["grains"] = static_cast<double>(n);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// qsort of `copies` arrays of n key records that are already in order, the cheapest input for a merge
// sort, with a comparator as cheap as the bed's. Sorting leaves them in order, so every pass sorts alike.
struct KeyRecord {
    int32_t key;
    uint32_t from;
};

int compareRecords(const void* a, const void* b) {
    return static_cast<const KeyRecord*>(a)->key - static_cast<const KeyRecord*>(b)->key;
}

void qsortFloor(benchmark::State& state, long n, int copies) {
    std::vector<std::vector<KeyRecord>> arrays(static_cast<size_t>(copies), std::vector<KeyRecord>(static_cast<size_t>(n)));
    for (auto& a : arrays)
        for (long i = 0; i < n; i++) a[static_cast<size_t>(i)] = {static_cast<int32_t>(i), static_cast<uint32_t>(i)};
    for (auto _ : state)
        for (auto& a : arrays) {
            qsort(a.data(), a.size(), sizeof(KeyRecord), compareRecords);
            benchmark::ClobberMemory();
        }
    const double grains = static_cast<double>(n) * copies;
    state.counters["grains"] = grains;
    state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * grains));
}

// Keeps each run's nanoseconds per grain for the ratio table.
class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perGrain;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            const auto it = r.counters.find("grains");
            if (it != r.counters.end() && it->second.value > 0)
                perGrain[r.benchmark_name()] = r.GetAdjustedRealTime() / it->second.value;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    struct Row {
        std::string iterate, floor;
    };
    std::vector<Row> rows;
    std::map<long, std::string> floors;
    for (const Bed& b : kBeds) {
        const long n = static_cast<long>(b.n) * b.copies;
        if (!floors.count(n)) {
            floors[n] = "rand-floor/" + std::to_string(n);
            benchmark::RegisterBenchmark(floors[n].c_str(), randFloor, n)->Unit(benchmark::kMicrosecond);
        }
        for (const Input& in : {kTilt, kFall}) {
            const std::string name = std::string("iterate/") + b.name + "/" + in.name;
            benchmark::RegisterBenchmark(name.c_str(), iterateBench, b, in)->Unit(benchmark::kMicrosecond);
            rows.push_back({name, floors[n]});
        }
        if (b.sort) {
            const std::string name = std::string("qsort-alone/") + b.name;
            benchmark::RegisterBenchmark(name.c_str(), qsortFloor, static_cast<long>(b.n), b.copies)
                ->Unit(benchmark::kMicrosecond);
            rows.push_back({name, floors[n]});
        }
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Times are in the runs' unit (microseconds): x1000 for nanoseconds per grain-step.
    std::printf("\n%-48s %10s %10s %7s\n", "case", "ns/grain", "floor ns", "ratio");
    for (const Row& r : rows) {
        const auto a = reporter.perGrain.find(r.iterate), f = reporter.perGrain.find(r.floor);
        if (a == reporter.perGrain.end() || f == reporter.perGrain.end()) continue;
        std::printf("%-48s %10.2f %10.2f %7.2f\n", r.iterate.c_str(), a->second * 1000.0, f->second * 1000.0,
                    a->second / f->second);
    }
    return 0;
}
