// What a frame and a displacement rebuild cost on Mesa, next to the least
// the same work needs.
//
// - Tick: the window draws only when a frame would differ from the one on
//   screen. A tick after a change (here the view's frame invalidated, so
//   the tick draws the same frame again: two sampler bindings, quad,
//   present) against a bare draw of that frame (program in use and textures
//   bound once, no look-ups), and a tick with nothing changed (draws
//   nothing). The same tick linking the program on every draw, as it once
//   did, for comparison; run it with MESA_SHADER_CACHE_DISABLE=true as well:
//   without the driver's disk cache every link recompiles. What an idle
//   window costs the machine is measured on the real program (bench_idle).
// - Rebuild: BuildNoiseTexture (fill plus upload) against a bare
//   glTexImage2D of a buffer of the same size; and the rebuild's peak heap.
//
// Each frame is finished (glFinish) and presented (events processed), so that
// the GL work really happens inside the measurement.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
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

// The dialog's tick after a change (the view's frame invalidated), each
// followed by a bare draw of the same frame, so that the ratio comes from the
// same moments of a noisy machine. The time is the tick's.
void BM_TickAfterAChange(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    TestQuellixDlg& dlg = Dialog();
    dlg.KillTimer(0);  // only our own ticks
    BareFrame bare(dlg);
    double tickSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        dlg.GLContext().InvalidateFrame();
        const std::uint64_t presented = dlg.GLContext().FramesPresented();
        const Clock::time_point start = Clock::now();
        dlg.OnTimer(0);
        Present();
        const Clock::time_point ticked = Clock::now();
        if (dlg.GLContext().FramesPresented() != presented + 1)
            return state.SkipWithError("the tick drew nothing");
        bare.Draw();
        Present();
        const double tick = std::chrono::duration<double>(ticked - start).count();
        tickSeconds += tick;
        bareSeconds += std::chrono::duration<double>(Clock::now() - ticked).count();
        state.SetIterationTime(tick);
    }
    state.counters["bare_frame_ms"] = bareSeconds * 1000 / static_cast<double>(state.iterations());
    state.counters["x_bare_frame"] = tickSeconds / bareSeconds;
    const QSize view = dlg.GLContext().ReadFrame().size();
    state.SetLabel(std::to_string(view.width()) + "x" + std::to_string(view.height()));
}
BENCHMARK(BM_TickAfterAChange)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A tick with nothing changed: it draws nothing (the floor is 0).
void BM_TickUnchanged(benchmark::State& state) {
    TestQuellixDlg& dlg = Dialog();
    dlg.KillTimer(0);
    const std::uint64_t presented = dlg.GLContext().FramesPresented();
    for (auto _ : state) {
        dlg.OnTimer(0);
        Present();
    }
    if (dlg.GLContext().FramesPresented() != presented) state.SkipWithError("a tick drew a frame");
}
BENCHMARK(BM_TickUnchanged)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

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

void BM_BuildNoiseTexture(benchmark::State& state) {
    TestQuellixDlg& dlg = Dialog();
    dlg.KillTimer(0);
    std::size_t peak = 0;
    for (auto _ : state) {
        peak = std::max(peak, quellix::bench::PeakExtraHeap([&] { dlg.BuildNoiseTexture(); }));
        glFinish();
    }
    const double texelBytes =
        static_cast<double>(dlg.Document().Width()) * dlg.Document().Height() * 3;
    state.counters["peak_heap_per_texel_buffer"] = static_cast<double>(peak) / texelBytes;
    state.SetLabel(std::to_string(dlg.Document().Width()) + "x" +
                   std::to_string(dlg.Document().Height()));
}
BENCHMARK(BM_BuildNoiseTexture)->Unit(benchmark::kMicrosecond);

void BM_BareTexImage(benchmark::State& state) {
    TestQuellixDlg& dlg = Dialog();
    dlg.KillTimer(0);
    dlg.GLContext().MakeCurrent();
    std::vector<std::uint8_t> texels(
        static_cast<std::size_t>(dlg.Document().Width()) * dlg.Document().Height() * 3, 25);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto _ : state) {
        glTexImage2D(GL_TEXTURE_2D, 0, 3, dlg.Document().Width(), dlg.Document().Height(), 0,
                     GL_BGR, GL_UNSIGNED_BYTE, texels.data());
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
