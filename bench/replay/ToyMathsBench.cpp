// What the toys' sine and cosine cost per angle by mode (ToyMaths.cpp): the default mode through the
// wrapper against this C library called directly, and console mode's form of the console library. The
// table after the runs gives each beside the direct call. The toys take one sine and one cosine a frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "NewlibMaths.h"

extern "C" {
float __real_sinf(float x);
float __real_cosf(float x);
}

namespace {

// Through volatile pointers, as a toy's calls reach them: bound by the link, nothing folded.
float (*volatile toySine)(float) = sinf;
float (*volatile toyCosine)(float) = cosf;
float (*volatile librarySine)(float) = __real_sinf;
float (*volatile libraryCosine)(float) = __real_cosf;

std::map<std::string, double> nsPerAngle;  // by benchmark, from the reporter

// Angles as left held from 0 gives them, down to -400 and round again.
template <typename Sine, typename Cosine>
void angles(benchmark::State& state, bool console, Sine sine, Cosine cosine) {
    replay::setConsoleMaths(console);
    float a = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sine(a));
        benchmark::DoNotOptimize(cosine(a));
        a = a < -400.0f ? 0.0f : static_cast<float>(static_cast<double>(a) - 0.1);
    }
    replay::setConsoleMaths(false);
    state.SetItemsProcessed(state.iterations());
}

struct Table : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) nsPerAngle[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("library_direct", [](benchmark::State& s) {
        angles(s, false, [](float x) { return librarySine(x); }, [](float x) { return libraryCosine(x); });
    });
    benchmark::RegisterBenchmark("toy_default_mode", [](benchmark::State& s) {
        angles(s, false, [](float x) { return toySine(x); }, [](float x) { return toyCosine(x); });
    });
    benchmark::RegisterBenchmark("toy_console_mode", [](benchmark::State& s) {
        angles(s, true, [](float x) { return toySine(x); }, [](float x) { return toyCosine(x); });
    });
    benchmark::Initialize(&argc, argv);
    Table table;
    benchmark::RunSpecifiedBenchmarks(&table);
    const double base = nsPerAngle["library_direct"];
    if (base > 0)
        for (const char* name : {"toy_default_mode", "toy_console_mode"})
            std::printf("%-18s %.2f x the library called directly\n", name, nsPerAngle[name] / base);
    benchmark::Shutdown();
}
