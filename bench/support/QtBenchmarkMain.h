// The main of a benchmark that needs widgets or GL: one application object,
// prepared as the program prepares its own, for the whole run.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <functional>

#include "render/CGLContext.h"

namespace quellix::bench {

// Runs the benchmarks named on the command line; `beforeExit` ends what they
// kept (dialogs, files) while the application object still exists.
inline int RunQtBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit) {
    CGLContext::PrepareProcess();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    beforeExit();
    return 0;
}

}  // namespace quellix::bench
