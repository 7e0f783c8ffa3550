// Two pieces of work timed in turn inside every iteration of one benchmark: the subject, and a plain
// reference that does the least the subject could do (one copy of its output, one read of its
// files). Both run under the same conditions (the same caches, the same load on the machine), so
// their ratio is worth more than two figures from two runs.
//
// Register the benchmark with ->UseManualTime(): its time is then the subject's alone. At the end
// the counters give "ratio" (subject over reference, summed over the same iterations) and
// "reference_us" (the reference's time per iteration).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

class SideBySide {
public:
    using Clock = std::chrono::steady_clock;

    template <typename Work> void subject(Work&& work) {
        const auto t0 = Clock::now();
        work();
        benchmark::ClobberMemory();
        last_subject_ = Clock::now() - t0;
        subject_ += last_subject_;
    }

    template <typename Work> void reference(Work&& work) {
        const auto t0 = Clock::now();
        work();
        benchmark::ClobberMemory();
        reference_ += Clock::now() - t0;
    }

    // Ends one iteration: its time is the subject's.
    void next(benchmark::State& state) const {
        state.SetIterationTime(std::chrono::duration<double>(last_subject_).count());
    }

    void report(benchmark::State& state) const {
        const double s = std::chrono::duration<double>(subject_).count();
        const double r = std::chrono::duration<double>(reference_).count();
        state.counters["ratio"] = r > 0 ? s / r : 0.0;
        state.counters["reference_us"] =
            state.iterations() > 0 ? r * 1e6 / static_cast<double>(state.iterations()) : 0.0;
    }

private:
    Clock::duration subject_{}, reference_{}, last_subject_{};
};
