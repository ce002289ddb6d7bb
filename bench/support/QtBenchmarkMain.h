// The main of a benchmark that needs widgets or GL: one application object,
// prepared as the program prepares its own, for the whole run. What the
// program keeps between runs (the choosers' folders) goes to a config folder
// of the run's own, never to the user's.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QTemporaryDir>
#include <functional>

#include "render/CGLContext.h"

namespace quellix::bench {

// Runs the benchmarks named on the command line; `beforeExit` ends what they
// kept (dialogs, files) while the application object still exists.
inline int RunQtBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit) {
    const QTemporaryDir config;
    if (!config.isValid() ||
        ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1) != 0)
        return 1;
    CGLContext::PrepareProcess();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    beforeExit();
    return 0;
}

}  // namespace quellix::bench
