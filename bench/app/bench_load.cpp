// A whole Load BMP of a 4096 x 4096 picture, in-process: the file chosen
// (through the file-chooser seam) to the first frame drawn with it, as the
// program does it in a dialog that shows the built-in picture, next to the least the same work
// needs: a plain read of the file and one copy-only upload (GL_RGBA bytes into fresh GL_RGBA8
// storage) of each of the two textures, measured in the same run. Also the process's peak resident
// memory during one load, above what it held before, per byte of the picture's pixels. Needs a
// display (run under xvfb-run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "seams/Allocation.h"
#include "support/BmpWriter.h"
#include "support/PlainRead.h"
#include "support/QtBenchmarkMain.h"
#include "support/Seams.h"
#include "support/Settling.h"
#include "support/ShownDialog.h"

namespace {

using quellix::test::TestQuellixDlg;

constexpr int kSide = 4096;

std::unique_ptr<quellix::test::TempDir> g_files;
std::filesystem::path g_picture;

// A dialog as the program has it at start, showing the built-in picture: each
// load is the first large one of its dialog, as a user's first Load BMP is
// (a later load of the same size may reuse the textures' storage).
std::unique_ptr<quellix::test::ShownDialog> ShownDialog() {
    auto shown = std::make_unique<quellix::test::ShownDialog>();
    shown->Show();
    quellix::bench::LetTheWindowSettle(300);
    shown->Dlg().KillTimer(0);  // only the frame the load is timed to
    return shown;
}

const std::filesystem::path& Picture() {
    if (!g_files) {
        g_files = std::make_unique<quellix::test::TempDir>();
        g_picture = g_files->Write("large.bmp", quellix::test::BmpWriter(kSide, kSide).File());
    }
    return g_picture;
}

void Present() {
    glFinish();
    QApplication::processEvents();
}

// Load BMP as the user does it, to the first frame with the new picture.
void LoadAndDrawFirstFrame(TestQuellixDlg& dlg, quellix::test::FileChooserStub& chooser) {
    chooser.Choose(Picture());
    dlg.OnBnClickedOk();
    dlg.WaitForLoad(60000);
    dlg.OnTimer(0);
    Present();
}

void BM_LoadToFirstFrame(benchmark::State& state) {
    quellix::test::MessageRecorder messages;
    quellix::test::FileChooserStub chooser;
    Picture();
    for (auto _ : state) {
        state.PauseTiming();
        auto dlg = ShownDialog();
        state.ResumeTiming();
        LoadAndDrawFirstFrame(dlg->Dlg(), chooser);
        state.PauseTiming();
        if (dlg->Dlg().Document().Width() != kSide) state.SkipWithError("the picture did not load");
        dlg.reset();
        quellix::ReleaseFreeHeapMemory();
        state.ResumeTiming();
    }
    if (!messages.texts.empty()) state.SkipWithError(messages.texts.front().c_str());
}
BENCHMARK(BM_LoadToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

using quellix::bench::PlainRead;

// The floor: the file read once, and each texture's texels uploaded once on
// the driver's copy-only path into storage of its own.
void BM_PlainReadAndTwoCopyOnlyUploads(benchmark::State& state) {
    const auto shown = ShownDialog();
    TestQuellixDlg& dlg = shown->Dlg();
    dlg.GLContext().MakeCurrent();
    // The texels exist before they are uploaded (read or filled, which the
    // load pays for elsewhere); each upload goes into new storage, as a load's does.
    const std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSide) * kSide * 4, 0x5A);
    for (auto _ : state) {
        auto file = PlainRead(Picture());
        benchmark::DoNotOptimize(file.get());
        dlg.GLContext().MakeCurrent();
        for (int texture = 0; texture < 2; ++texture) {
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         rgba.data());
            glFinish();
            glDeleteTextures(1, &name);
        }
    }
}
BENCHMARK(BM_PlainReadAndTwoCopyOnlyUploads)->Unit(benchmark::kMillisecond)->UseRealTime();

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

// One load's peak resident memory above the process's size just before it.
void BM_LoadPeakMemory(benchmark::State& state) {
    quellix::test::MessageRecorder messages;
    quellix::test::FileChooserStub chooser;
    Picture();
    double peakPerPixelByte = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dlg = ShownDialog();
        quellix::ReleaseFreeHeapMemory();
        const long idle = StatusKiB("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        state.ResumeTiming();
        LoadAndDrawFirstFrame(dlg->Dlg(), chooser);
        state.PauseTiming();
        const long peak = StatusKiB("VmHWM:");
        const double pixelBytes = static_cast<double>(quellix::BmpRowStride(kSide)) * kSide;
        peakPerPixelByte = static_cast<double>(peak - idle) * 1024.0 / pixelBytes;
        dlg.reset();
        quellix::ReleaseFreeHeapMemory();
        state.ResumeTiming();
    }
    state.counters["peak_above_idle_per_pixel_byte"] = peakPerPixelByte;
}
BENCHMARK(BM_LoadPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return quellix::bench::RunQtBenchmarks(argc, argv, [] { g_files.reset(); });
}
