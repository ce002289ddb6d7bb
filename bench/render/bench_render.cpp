// What a frame and a displacement rebuild cost on Mesa, next to the least
// the same work needs.
//
// - Tick: the dialog's own tick (two sampler bindings, quad, present; the
//   program linked once at start-up), and the same linking the program on
//   every tick as it once did, against a bare loop that draws the same quad
//   with the same program and textures, already bound, linking and looking
//   up nothing. Run it with MESA_SHADER_CACHE_DISABLE=true as well: without
//   the driver's disk cache every link recompiles.
// - Idle: the program's CPU seconds per wall second while its 16 ms timer
//   runs, against the bare frame driven by a 16 ms timer.
// - Rebuild: BuildNoiseTexture (fill plus upload) against a bare
//   glTexImage2D of a buffer of the same size; and the rebuild's peak heap.
//
// Each frame is finished (glFinish) and presented (events processed), so that
// the GL work really happens inside the measurement.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>
#include <vector>

#include "render/CGLExtensions.h"
#include "support/CountingHeap.h"
#include "support/QtBenchmarkMain.h"
#include "support/Settling.h"
#include "support/ShownDialog.h"

namespace {

using quellix::test::TestQuellixDlg;

// One shown dialog for the whole run, as the program has; main ends it
// before the application object goes.
std::unique_ptr<quellix::test::ShownDialog> g_dialog;

TestQuellixDlg& Dialog() {
    if (!g_dialog) {
        g_dialog = std::make_unique<quellix::test::ShownDialog>();
        g_dialog->Show();
        quellix::bench::LetTheWindowSettle();
    }
    return g_dialog->Dlg();
}

void Present() {
    glFinish();
    QApplication::processEvents();
}

// The same frame with nothing looked up: program in use, samplers set and
// textures bound once, then clear, quad and present.
class BareFrame {
public:
    explicit BareFrame(TestQuellixDlg& dlg) : m_dlg(dlg) {
        dlg.GLContext().MakeCurrent();
        quellix::LinkProgram();
        dlg.Scene().Shader()->BindTexture(dlg.Scene().NoiseTexture(), "NoiseTexture");
        dlg.Scene().Shader()->BindTexture(dlg.Scene().ImageTexture(), "ImageTexture");
    }
    void Draw() {
        m_dlg.GLContext().MakeCurrent();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        m_dlg.Scene().Quad().Draw();
        m_dlg.GLContext().SwapBuffers();
    }

private:
    TestQuellixDlg& m_dlg;
};

void BM_Tick(benchmark::State& state) {
    TestQuellixDlg& dlg = Dialog();
    dlg.KillTimer(0);  // only our own ticks
    for (auto _ : state) {
        dlg.OnTimer(0);
        Present();
    }
    const QSize view = dlg.GLContext().ReadFrame().size();
    state.SetLabel(std::to_string(view.width()) + "x" + std::to_string(view.height()));
}
BENCHMARK(BM_Tick)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareFrame(benchmark::State& state) {
    TestQuellixDlg& dlg = Dialog();
    dlg.KillTimer(0);
    BareFrame bare(dlg);
    for (auto _ : state) {
        bare.Draw();
        Present();
    }
}
BENCHMARK(BM_BareFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The tick as it was before the program was linked once: a link on every
// tick, which on llvmpipe also builds the program's code again at its next draw.
void BM_TickLinkingEveryFrame(benchmark::State& state) {
    TestQuellixDlg& dlg = Dialog();
    dlg.KillTimer(0);
    for (auto _ : state) {
        if (dlg.GLContext().MakeCurrent()) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            quellix::LinkProgram();
            dlg.Scene().Shader()->BindTexture(dlg.Scene().NoiseTexture(), "NoiseTexture");
            dlg.Scene().Shader()->BindTexture(dlg.Scene().ImageTexture(), "ImageTexture");
            dlg.Scene().Quad().Draw();
            dlg.GLContext().SwapBuffers();
        }
        Present();
    }
}
BENCHMARK(BM_TickLinkingEveryFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds per wall second while `frame` runs every 16 ms for `seconds`.
template <class Frame>
double CpuPerWallSecond(double seconds, Frame frame) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, frame);
    const double cpuStart = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    timer.start(16);
    while (wall.elapsed() < static_cast<qint64>(seconds * 1000))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    timer.stop();
    return (ProcessCpuSeconds() - cpuStart) / (static_cast<double>(wall.elapsed()) / 1000.0);
}

void BM_IdleProgram(benchmark::State& state) {
    TestQuellixDlg& dlg = Dialog();
    dlg.KillTimer(0);
    for (auto _ : state) {
        // The dialog's own 16 ms timer, as the program runs it.
        dlg.SetTimer(0, 16);
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = ProcessCpuSeconds();
        while (wall.elapsed() < 3000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        dlg.KillTimer(0);
        state.counters["cpu_per_wall"] =
            (ProcessCpuSeconds() - cpuStart) / (static_cast<double>(wall.elapsed()) / 1000.0);
    }
}
BENCHMARK(BM_IdleProgram)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleBareLoop(benchmark::State& state) {
    TestQuellixDlg& dlg = Dialog();
    dlg.KillTimer(0);
    BareFrame bare(dlg);
    for (auto _ : state) {
        state.counters["cpu_per_wall"] = CpuPerWallSecond(3.0, [&] { bare.Draw(); });
    }
}
BENCHMARK(BM_IdleBareLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BuildNoiseTexture(benchmark::State& state) {
    TestQuellixDlg& dlg = Dialog();
    dlg.KillTimer(0);
    std::size_t peak = 0;
    for (auto _ : state) {
        peak = std::max(peak, quellix::bench::PeakExtraHeap([&] { dlg.BuildNoiseTexture(); }));
        glFinish();
    }
    const double texelBytes = static_cast<double>(dlg.Scene().Width()) * dlg.Scene().Height() * 3;
    state.counters["peak_heap_per_texel_buffer"] = static_cast<double>(peak) / texelBytes;
    state.SetLabel(std::to_string(dlg.Scene().Width()) + "x" +
                   std::to_string(dlg.Scene().Height()));
}
BENCHMARK(BM_BuildNoiseTexture)->Unit(benchmark::kMicrosecond);

void BM_BareTexImage(benchmark::State& state) {
    TestQuellixDlg& dlg = Dialog();
    dlg.KillTimer(0);
    dlg.GLContext().MakeCurrent();
    std::vector<std::uint8_t> texels(
        static_cast<std::size_t>(dlg.Scene().Width()) * dlg.Scene().Height() * 3, 25);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        glTexImage2D(GL_TEXTURE_2D, 0, 3, dlg.Scene().Width(), dlg.Scene().Height(), 0, GL_BGR,
                     GL_UNSIGNED_BYTE, texels.data());
        glFinish();
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDeleteTextures(1, &texture);
}
BENCHMARK(BM_BareTexImage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return quellix::bench::RunQtBenchmarks(argc, argv, [] { g_dialog.reset(); });
}
