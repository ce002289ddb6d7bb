// The shown dialog drawing and presenting frame after frame: thousands of
// frames in one process, each composed by Qt as on screen, must leave the
// heap where it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <fstream>
#include <string>

#include "support/HeapInUse.h"
#include "support/ShownDialog.h"

namespace quellix::test {
namespace {

long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Ticks before the heap is first read: the driver builds its shader
// variants, Qt its composition pipeline and caches.
constexpr int kWarmUpTicks = 300;
constexpr int kIdleTicks = 4000;
// The heap's bound over the idle ticks. It moves by a few kilobytes either
// way from tick to tick; a link per tick added about 780 bytes a tick.
constexpr long kHeapBound = 64 * 1024;

TEST(IdleHeap, ThousandsOfComposedFramesLeaveTheHeapWhereItWas) {
    ShownDialog shown;
    ASSERT_TRUE(shown.Show());
    TestQuellixDlg& dlg = shown.Dlg();
    dlg.KillTimer(0);  // the ticks come from here, one composed frame each

    // A tick draws only a frame that would differ: each is asked for here.
    auto tick = [&dlg] {
        dlg.GLContext().InvalidateFrame();
        dlg.OnTimer(0);
        QApplication::processEvents();
    };
    for (int i = 0; i < kWarmUpTicks; ++i) tick();
    const long heapAtStart = static_cast<long>(HeapInUse());
    const long residentAtStart = ResidentBytes();
    long highest = heapAtStart;
    for (int i = 0; i < kIdleTicks; ++i) {
        tick();
        if (i % 100 == 0) highest = std::max(highest, static_cast<long>(HeapInUse()));
    }
    const long heapAtEnd = static_cast<long>(HeapInUse());

    RecordProperty("heap_at_start", std::to_string(heapAtStart));
    RecordProperty("heap_change", std::to_string(heapAtEnd - heapAtStart));
    RecordProperty("heap_highest_above_start", std::to_string(highest - heapAtStart));
    RecordProperty("resident_change", std::to_string(ResidentBytes() - residentAtStart));
    EXPECT_LT(std::abs(heapAtEnd - heapAtStart), kHeapBound);
    EXPECT_LT(highest - heapAtStart, kHeapBound);
}

}  // namespace
}  // namespace quellix::test
