// kestrel-bench: registers the transfer, layout-bound, deferred-procedure and reference benchmarks and runs them
// with Google Benchmark's usual command line.
#include <benchmark/benchmark.h>

#include "reference_timing.h"

namespace kestrel_bench {
void RegisterTransferBenchmarks();
void RegisterPairBoundBenchmarks();
void RegisterLayoutBoundBenchmarks();
void RegisterDeferredBenchmarks();
void RegisterSimulationBenchmarks();
void ReleaseTransferMachines();
}  // namespace kestrel_bench

int main(int argc, char** argv)
{
    kestrel_bench::RegisterTransferBenchmarks();
    kestrel_bench::RegisterPairBoundBenchmarks();
    kestrel_bench::RegisterLayoutBoundBenchmarks();
    kestrel_bench::RegisterDeferredBenchmarks();
    kestrel_bench::RegisterSimulationBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    kestrel_bench::ReleaseTransferMachines();
    benchmark::Shutdown();
    return 0;
}
