// A slider step as the program takes it, at four picture sizes, against the
// least the same bytes need on this driver.
//
// - Step: OnHScroll with a new level, then the event loop until the
//   displacement texture holds the new level (glFinish included). The picture
//   was loaded as Load BMP loads one, and the level alternates between 40 and
//   60, so every step is a second or later step: what the program does after
//   its first move at that size.
// - Floor: one write of the texel bytes (4 per texel) into memory already
//   touched, plus one glTexSubImage2D of a touched 4-byte buffer into
//   existing GL_RGBA8 storage: what writing and copying the bytes costs at
//   the least, with no page faults.
//
// Run under xvfb-run; compare Step and Floor of the same size from one run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstring>
#include <memory>
#include <vector>

#include "image/BmpLoader.h"
#include "support/QtBenchmarkMain.h"
#include "support/Settling.h"
#include "support/ShownDialog.h"

namespace {

using quellix::test::TestQuellixDlg;

std::unique_ptr<quellix::test::ShownDialog> g_dialog;

TestQuellixDlg& Dialog() {
    if (!g_dialog) {
        g_dialog = std::make_unique<quellix::test::ShownDialog>();
        g_dialog->Show();
        quellix::bench::LetTheWindowSettle();
        g_dialog->Dlg().KillTimer(0);  // the step only, no frames
    }
    return g_dialog->Dlg();
}

// Gives the dialog a width x height picture the way a load does: the picture
// taken over, a new pattern drawn and built whole.
void LoadPicture(TestQuellixDlg& dlg, std::int32_t width, std::int32_t height) {
    if (dlg.Document().Width() == width && dlg.Document().Height() == height) return;
    const std::size_t bytes = quellix::BmpRowStride(width) * static_cast<std::size_t>(height);
    quellix::PixelBuffer pixels(new std::uint8_t[bytes]);
    for (std::size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    dlg.ShowPicture(width, height, std::move(pixels));
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({700, 485})->Args({1920, 1080})->Args({4096, 4096})->Args({8000, 8000});
    b->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

void BM_Step(benchmark::State& state) {
    TestQuellixDlg& dlg = Dialog();
    LoadPicture(dlg, static_cast<std::int32_t>(state.range(0)),
                static_cast<std::int32_t>(state.range(1)));
    int level = dlg.Level();
    std::uint64_t turns = 0;
    for (auto _ : state) {
        level = level == 40 ? 60 : 40;
        dlg.Slider().SetPos(level);
        dlg.OnHScroll(SB_THUMBTRACK, static_cast<unsigned>(level), nullptr);
        while (dlg.Scene().IsRebuildPending()) {
            QApplication::processEvents();
            ++turns;
        }
        glFinish();
    }
    state.counters["turns_per_step"] =
        static_cast<double>(turns) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Step)->Apply(Sizes);

// The same step with the rebuild run directly: what the texture path costs
// without the event loop's other work (the label's repaint among it).
void BM_StepRebuildOnly(benchmark::State& state) {
    TestQuellixDlg& dlg = Dialog();
    LoadPicture(dlg, static_cast<std::int32_t>(state.range(0)),
                static_cast<std::int32_t>(state.range(1)));
    int level = dlg.Level();
    for (auto _ : state) {
        level = level == 40 ? 60 : 40;
        dlg.Slider().SetPos(level);
        dlg.OnHScroll(SB_THUMBTRACK, static_cast<unsigned>(level), nullptr);
        dlg.FinishPendingRebuild();
        glFinish();
    }
    QApplication::processEvents();
}
BENCHMARK(BM_StepRebuildOnly)->Apply(Sizes);

void BM_Floor(benchmark::State& state) {
    TestQuellixDlg& dlg = Dialog();
    const auto width = static_cast<GLsizei>(state.range(0));
    const auto height = static_cast<GLsizei>(state.range(1));
    dlg.GLContext().MakeCurrent();
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(width) * height * 4, 1);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texels.data());
    glFinish();
    int value = 0;
    for (auto _ : state) {
        std::memset(texels.data(), ++value, texels.size());
        benchmark::ClobberMemory();
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                        texels.data());
        glFinish();
    }
    glDeleteTextures(1, &texture);
}
BENCHMARK(BM_Floor)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
    return quellix::bench::RunQtBenchmarks(argc, argv, [] { g_dialog.reset(); });
}
