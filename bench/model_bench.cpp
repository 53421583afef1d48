// What scanning out one frame of the VGA model costs, beside a plain copy of
// the same output bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "intro/intro_main.h"
#include "platform/model/machine.h"
#include "video/unchained.h"

namespace {

// The constructor binds the machine before the intro touches any port, and resets the intro's
// state first because every benchmark here starts the intro anew in one process. It then runs 300
// frames, so that measuring starts well into the intro. The destructor's body runs before its
// members are destroyed, so the machine is unbound while it still exists.
struct Running {
    std::unique_ptr<model::Machine> machine = std::make_unique<model::Machine>();
    Running() {
        model::bind(machine.get());
        reset_intro_state();
        intro_start();
        for (int i = 0; i < 300; ++i) {
            intro_step();
        }
    }
    ~Running() { model::bind(nullptr); }
};

void BM_RenderFrame(benchmark::State& state) {
    Running run;
    model::VgaModel& vga = run.machine->vga;
    for (auto _ : state) {
        // Adding one frame's dots to the present time makes each turn scan out exactly one frame's
        // worth, wherever in the frame it starts.
        vga.advance_to(vga.now() + model::VgaModel::dots_per_frame);
        benchmark::DoNotOptimize(&vga.frame());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{sizeof vga.frame().rgba});
}
BENCHMARK(BM_RenderFrame);

// The same with colour left to the front end, as the window has it.
void BM_RenderFrameIndexes(benchmark::State& state) {
    Running run;
    model::VgaModel& vga = run.machine->vga;
    vga.set_rgba_always(false);
    for (auto _ : state) {
        vga.advance_to(vga.now() + model::VgaModel::dots_per_frame);
        benchmark::DoNotOptimize(&vga.frame());
    }
    // This rate counts index bytes, not RGBA bytes, so compare times with BM_RenderFrame, not
    // bytes a second.
    state.SetBytesProcessed(state.iterations() * int64_t{sizeof vga.frame().index});
}
BENCHMARK(BM_RenderFrameIndexes);

void BM_MemcpyFrameBytes(benchmark::State& state) {
    std::vector<uint8_t> from(sizeof(model::Frame::rgba), 1), to(sizeof(model::Frame::rgba));
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler treat the copied bytes as read, so that it can't drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(from.size()));
}
BENCHMARK(BM_MemcpyFrameBytes);

void BM_IntroFrame(benchmark::State& state) {
    Running run;
    for (auto _ : state) {
        // The step begins with wait_retrace, so the wait on the model is timed too.
        benchmark::DoNotOptimize(intro_step());
    }
}
BENCHMARK(BM_IntroFrame);

}  // namespace

BENCHMARK_MAIN();
