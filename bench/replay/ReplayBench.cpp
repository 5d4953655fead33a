// A replay's cost per frame for sessions of 10k, 100k and 1M frames with one event in every frame:
// parsing the script, the desktop board taking each frame's events at its refresh, and the file read
// as a stream (checked, then its events pulled: the player's path). Both must stay
// flat as the session grows; the table after the runs gives each length's cost beside the shortest's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "HostBoard.h"
#include "Script.h"
#include "board.h"

namespace {

constexpr long kLengths[] = {10000, 100000, 1000000};

// Buttons and a board line in turn, one event per frame.
const std::string& sessionText(long frames) {
    static std::map<long, std::string> texts;
    std::string& text = texts[frames];
    if (text.empty()) {
        text = replay::headerLine("tiltsand", 1, static_cast<uint64_t>(frames), true);
        for (long f = 0; f < frames; ++f) {
            auto frame = static_cast<uint64_t>(f);
            if (f % 3 == 0) text += replay::buttonLine(frame, true, 4);
            else if (f % 3 == 1) text += replay::buttonLine(frame, false, 4);
            else text += replay::serialLine(frame, "x12y-340z1000#\r\n");
        }
    }
    return text;
}

void parseBench(benchmark::State& state, long frames) {
    const std::string& text = sessionText(frames);
    for (auto _ : state) {
        replay::Script script;
        std::string error;
        if (!replay::parseScript(text, "bench", script, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(script.events.data());
    }
    state.counters["frames"] = static_cast<double>(frames);
}

void replayBench(benchmark::State& state, long frames) {
    host::Config config;
    std::string error;
    if (!replay::parseScript(sessionText(frames), "bench", config.script, error)) state.SkipWithError(error.c_str());
    config.seedGiven = true;
    config.frames = static_cast<uint64_t>(frames);
    static uint8_t buffer[110 * 88];
    static uint16_t palette[256];
    for (auto _ : state) {
        state.PauseTiming();
        host::configure(config);
        state.ResumeTiming();
        unsigned pins = 0, bytes = 0;
        while (board::running()) {
            pins += board::buttonPins();
            while (board::uartReadable()) bytes += board::uartGetc();
            board::lcdRefresh(buffer, palette);
        }
        benchmark::DoNotOptimize(pins + bytes);
    }
    state.counters["frames"] = static_cast<double>(frames);
}

// The player's own path: the session's file read as a stream, checked whole, then its events pulled.
void streamBench(benchmark::State& state, long frames) {
    std::string path = "/tmp/replay-bench-" + std::to_string(frames) + ".txt", error;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        const std::string& text = sessionText(frames);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    for (auto _ : state) {
        replay::ScriptFile file;
        if (!file.open(path, error)) state.SkipWithError(error.c_str());
        replay::ScriptEvent ev;
        uint64_t n = 0;
        while (file.next(ev)) n += ev.frame;
        benchmark::DoNotOptimize(n);
    }
    std::remove(path.c_str());
    state.counters["frames"] = static_cast<double>(frames);
}

// Keeps each run's time per frame for the table.
class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perFrame;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            const auto it = r.counters.find("frames");
            if (it != r.counters.end() && it->second.value > 0)
                perFrame[r.benchmark_name()] = r.GetAdjustedRealTime() / it->second.value;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (long n : kLengths) {
        benchmark::RegisterBenchmark(("parse/" + std::to_string(n)).c_str(), parseBench, n)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("replay/" + std::to_string(n)).c_str(), replayBench, n)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("stream/" + std::to_string(n)).c_str(), streamBench, n)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Times are in milliseconds: x1e6 for nanoseconds per frame.
    std::printf("\n%-16s %12s %18s\n", "case", "ns/frame", "vs 10000 frames");
    for (const char* kind : {"parse", "replay", "stream"}) {
        const auto base = reporter.perFrame.find(std::string(kind) + "/" + std::to_string(kLengths[0]));
        for (long n : kLengths) {
            const std::string name = std::string(kind) + "/" + std::to_string(n);
            const auto it = reporter.perFrame.find(name);
            if (it == reporter.perFrame.end() || base == reporter.perFrame.end()) continue;
            std::printf("%-16s %12.1f %18.2f\n", name.c_str(), it->second * 1e6, it->second / base->second);
        }
    }
    return 0;
}
