// Loading an input script of the headless back end (HALCY_SCRIPT): scripts of 1k to 100k lines of
// held keys (each some dozens of auto-repeats), keys, clicks and waits. Loading is linear in the
// number of events: the fitted complexity ("BigO") reads N, and the time per event ("per_event")
// stays the same from the smallest script to the largest.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace hl = platform::headless;

namespace {

// `lines` lines in groups of four: a key held for two seconds, a key, a click, a wait.
std::string script_of(int64_t lines) {
    std::string text;
    for (int64_t i = 0; i < lines; ++i) {
        switch (i % 4) {
        case 0:
            text += "hold DOWN 2000\n";
            break;
        case 1:
            text += "key A\n";
            break;
        case 2:
            text += "click " + std::to_string(i % 640) + " 100\n";
            break;
        default:
            text += "wait 40\n";
            break;
        }
    }
    return text;
}

void BM_LoadInputScript(benchmark::State& state) {
    const std::string text = script_of(state.range(0));
    std::string error;
    size_t events = 0;
    // One load beforehand: the queue keeps its memory between loads, so that the first timed load
    // does not also pay for the system handing out fresh pages.
    if (!hl::load_script(text, error)) return state.SkipWithError(error.c_str());
    hl::clear_script();
    for (auto _ : state) {
        hl::set_time(hl::START_TICKS);
        if (!hl::load_script(text, error)) return state.SkipWithError(error.c_str());
        events = hl::script_remaining();
        state.PauseTiming();
        hl::clear_script();
        state.ResumeTiming();
    }
    state.SetComplexityN(static_cast<int64_t>(events));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(events));
    state.counters["events"] = static_cast<double>(events);
    state.counters["per_event"] = benchmark::Counter(static_cast<double>(state.iterations() * events),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadInputScript)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
