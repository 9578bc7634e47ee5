// Native cost per command of the bridge road: a batch text goes through
// enqueueCommandBatch and executePending to a no-op action that answers OK,
// and the delivery script is built and handed to the engine (a fake that
// only counts). Batches of 1, 100 and 10 000 small commands; a batch of
// 4096 bytes or more is decoded by the pool, run inline here so that its
// cost is counted.
//
// Everything (decoding included) runs on the benchmark's thread, so its CPU
// time is the native cost; it is reported rather than wall time, which other
// load on a shared machine inflates. One line per batch size, the median over
// the repetitions:
//   BENCH core.command_ns.batch<N> <CPU nanoseconds per command> ns
#include "HLVPluginClassRegistry.h"
#include "HLVPluginResult.h"
#include "BridgeTestSupport.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <ostream>
#include <string>

namespace halvane {
namespace {

class BenchNoop : public HLVPlugin {
 public:
  void noop(HLVCall call) {
    call.ok();
  }
};
HLV_REGISTER_PLUGIN(BenchNoop, {{"noop", &BenchNoop::noop}});

std::string makeBatch(std::int64_t commands) {
  std::string text = "[";
  for (std::int64_t i = 0; i < commands; ++i) {
    if (i) text += ',';
    text += R"(["Bench)" + std::to_string(i) + R"(","Bench","noop",[1,"a"]])";
  }
  return text + "]";
}

void BM_CommandRoad(benchmark::State& state) {
  const std::int64_t size = state.range(0);
  testing::BridgeRig rig(std::map<std::string, std::string>{{"Bench", "BenchNoop"}});
  // The queue needs a real clock for its time slices.
  rig.queue = HLVCommandQueue::initWithViewController(rig.host, rig.main, rig.pool, systemClock());
  rig.delegate = HLVCommandDelegateImpl::initWithViewController(rig.host, rig.queue, rig.main, rig.pool);
  rig.host->registry.setCommandDelegate(rig.delegate);
  rig.engine().keepScripts = false;
  const std::string batch = makeBatch(size);
  auto silent = std::make_shared<CaptureLogSink>();
  ScopedLogSink scope(silent);

  for (auto _ : state) {
    rig.queue->enqueueCommandBatch(batch);
    rig.queue->executePending();
    do {
      rig.pool.runAll();
      rig.main.runUntilIdle();
    } while (rig.queue->pendingBatchCount() != 0);
  }
  if (rig.engine().evaluationCount != static_cast<std::size_t>(state.iterations() * size)) {
    state.SkipWithError("not every command was answered");
  }
  state.counters["batch"] = static_cast<double>(size);
  state.SetItemsProcessed(state.iterations() * size);
}
BENCHMARK(BM_CommandRoad)
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kNanosecond);

// Prints the usual table and a BENCH line for every median.
class BenchLineReporter : public benchmark::ConsoleReporter {
 public:
  // No colours: the BENCH lines must start at the beginning of a line.
  BenchLineReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.aggregate_name != "median" || run.error_occurred) continue;
      auto batch = run.counters.find("batch");
      if (batch == run.counters.end() || batch->second.value <= 0) continue;
      const double perIterationNs =
          run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      GetOutputStream() << fmt::format("BENCH core.command_ns.batch{:.0f} {:.1f} ns\n", batch->second.value,
                                       perIterationNs / batch->second.value)
                        << std::flush;
    }
  }
};

}  // namespace
}  // namespace halvane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  halvane::BenchLineReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
