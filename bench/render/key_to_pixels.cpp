// Key press to new pixels on the screen, in the real dialog through the real
// event loop, under an X server (xvfb-run).
//
// The dialog runs as the program runs it (its own 16 ms tick, shown on the
// screen). For each picture size it takes a picture the way Load BMP does,
// then, for each step, posts a Page Up or Page Down key press to the slider
// (levels 50 and 70 alternate, so every step changes the texels) and a
// second thread, on its own X connection, reads the view's pixels back from
// the X server until they change. Waits a random 20 to 40 ms between steps,
// so that presses fall at every phase of the tick. Prints the median and the
// 90th percentile in milliseconds and in 16 ms frames.
//
// Then, at the last size, ten presses of the Right key come at once and ten
// come 10 ms apart; it prints how many whole rebuilds' worth of rows each
// burst wrote and whether the texture ends at the last level's texels.
//
//   key_to_pixels [steps] [WIDTHxHEIGHT ...]   (default: 60 700x485 1920x1080 4096x4096 8000x8000)
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QOpenGLWidget>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/resource.h"
#include "image/BmpLoader.h"
#include "support/NoiseReference.h"
#include "support/ScreenWatcher.h"
#include "support/Settling.h"
#include "support/ShownDialog.h"
#include "support/TestQuellixDlg.h"

namespace {

using quellix::bench::ScreenWatcher;
using quellix::test::TestQuellixDlg;
using Clock = std::chrono::steady_clock;

void Spin(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 1);
}

void LoadPicture(TestQuellixDlg& dlg, std::int32_t width, std::int32_t height) {
    const std::size_t bytes = quellix::BmpRowStride(width) * static_cast<std::size_t>(height);
    quellix::PixelBuffer pixels(new std::uint8_t[bytes]);
    // Fine detail everywhere, so that any change of the displacement shows.
    for (std::size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    dlg.ShowPicture(width, height, std::move(pixels));
}

void PostKey(QWidget* target, Qt::Key key) {
    QApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

void Burst(TestQuellixDlg& dlg, QSlider* slider, int spacingMs) {
    dlg.Slider().SetPos(50);
    dlg.OnHScroll(SB_THUMBTRACK, 50, nullptr);
    Spin(500);
    const std::uint64_t before = dlg.Scene().RowsWritten();
    for (int press = 0; press < 10; ++press) {
        PostKey(slider, Qt::Key_Right);
        if (spacingMs > 0) Spin(spacingMs);
    }
    QElapsedTimer timer;
    timer.start();
    while (dlg.Scene().IsRebuildPending() || timer.elapsed() < 50)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    const double rebuilds = static_cast<double>(dlg.Scene().RowsWritten() - before) /
                            static_cast<double>(dlg.Scene().Height());
    dlg.GLContext().MakeCurrent();
    const bool exact = quellix::test::ReadTextureRgba(dlg.Scene().NoiseTexture()) ==
                       quellix::test::FormulaTexels(dlg.Scene().Width(), dlg.Scene().Height(),
                                                    dlg.Scene().Table()->Entries(), dlg.Level());
    std::printf("%dx%d ten presses %d ms apart: level %d, %.2f rebuilds of rows, texels %s\n",
                dlg.Scene().Width(), dlg.Scene().Height(), spacingMs, dlg.Level(), rebuilds,
                exact ? "exact" : "DIFFER");
}

}  // namespace

int main(int argc, char** argv) {
    CGLContext::PrepareProcess();
    QApplication application(argc, argv);
    int steps = 60;
    std::vector<std::pair<int, int>> sizes;
    for (int i = 1; i < argc; ++i) {
        int w = 0;
        int h = 0;
        if (std::sscanf(argv[i], "%dx%d", &w, &h) == 2) {
            sizes.emplace_back(w, h);
        } else {
            steps = std::max(1, std::atoi(argv[i]));
        }
    }
    if (sizes.empty()) sizes = {{700, 485}, {1920, 1080}, {4096, 4096}, {8000, 8000}};

    quellix::test::ShownDialog shown;
    if (!shown.Show()) return 1;
    TestQuellixDlg& dlg = shown.Dlg();
    QSlider* slider = shown.Slider();
    QWidget* view = dlg.GLContext().View();
    quellix::bench::LetTheWindowSettle();
    const QPoint centre = view->mapToGlobal(view->rect().center());
    const int w = std::min(view->width(), 200);
    const int h = std::min(view->height(), 150);
    ScreenWatcher watcher(centre.x() - w / 2, centre.y() - h / 2, w, h);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(20, 40);

    for (const auto& [width, height] : sizes) {
        LoadPicture(dlg, width, height);
        dlg.Slider().SetPos(50);
        dlg.OnHScroll(SB_THUMBTRACK, 50, nullptr);
        Spin(500);
        std::vector<double> latencies;
        int missed = 0;
        for (int step = 0; step < steps; ++step) {
            Spin(pause(random));
            watcher.Arm();
            const Clock::time_point pressed = Clock::now();
            PostKey(slider, dlg.Level() == 50 ? Qt::Key_PageUp : Qt::Key_PageDown);
            Clock::time_point changed;
            QElapsedTimer timeout;
            timeout.start();
            while (!watcher.Changed(changed) && timeout.elapsed() < 3000)
                QApplication::processEvents(QEventLoop::AllEvents, 1);
            if (!watcher.Changed(changed)) {
                ++missed;
                continue;
            }
            latencies.push_back(
                std::chrono::duration<double, std::milli>(changed - pressed).count());
        }
        if (latencies.empty()) {
            std::printf("%dx%d: no change seen\n", width, height);
            continue;
        }
        const double p50 = Percentile(latencies, 0.5);
        const double p90 = Percentile(latencies, 0.9);
        std::printf(
            "%dx%d: %zu steps (%d unseen), p50 %.1f ms (%.2f frames), p90 %.1f ms (%.2f frames)\n",
            width, height, latencies.size(), missed, p50, p50 / 16.0, p90, p90 / 16.0);
        std::fflush(stdout);
    }
    Burst(dlg, slider, 0);
    Burst(dlg, slider, 10);
    return 0;
}
