// The refused files of the dialog's tests, once through the real program: for
// each, Load BMP, the file typed into the real file chooser, the message box
// that must come up, dismissed with Enter, and then the view on the screen,
// which must be exactly what it was before.
#include <unistd.h>

#include <functional>

#include "EndToEnd.h"
#include "app/resource.h"
#include "support/RefusalTable.h"

namespace quellix::test {
namespace {

// How many visible windows are named exactly `name`.
int VisibleWindowsNamed(const std::string& name) {
    const ShellResult r =
        Shell("xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null | wc -l");
    return std::atoi(r.out.c_str());
}

// Starts the program and runs Load BMP on each of the table's rows that
// `wanted` takes: at least `atLeast` of them.
void ShowEachRefusal(const std::function<bool(const RefusalCase&)>& wanted, int atLeast) {
    Program program;
    const std::string window = Program::WaitForWindow("Quellix");
    ASSERT_FALSE(window.empty()) << "no window titled Quellix";
    const PixelRect client =
        MapDialogRect(MainDialogTemplate().rect, BaseUnitsOf(DialogFont(MainDialogTemplate())));
    const Geometry geometry = Program::WaitForGeometry(window, [&](const Geometry& g) {
        return g.width == client.width && g.height == client.height;
    });
    const QRect view = ControlOnScreen(geometry, 1.0, IDC_VIEW);
    ASSERT_FALSE(view.isEmpty());
    // Drawn and settled: a displaced photograph has thousands of colours, and
    // the view's first frame differs from those after it.
    QImage previous;
    const QImage before = WaitForScreen("refusals-before", view, [&](const QImage& grab) {
        const bool settled = Colours(grab) >= 1000 && !previous.isNull() &&
                             CompareFrames(grab, previous, 0).maxAbs == 0;
        previous = grab;
        return settled;
    });

    TempDir dir;
    int rows = 0;
    for (const RefusalCase& row : RefusalCases()) {
        // The file chooser picks existing files only; the allocation seam is
        // not in the real program.
        if (!row.choosable || row.allocationFails || !wanted(row)) continue;
        SCOPED_TRACE(row.name);
        ++rows;
        const auto path = row.make(dir);

        Program::Keys(window, "Return");  // Load BMP has the focus
        ASSERT_TRUE(WaitUntil([] {
            const ShellResult focused = Shell("xdotool getwindowfocus getwindowname");
            return !focused.out.empty() && focused.out != "Quellix";
        })) << "no file chooser took the keyboard";
        // The box has the program's name as its title, as the main window has.
        // On a slow machine the chooser may take keys before its name field
        // does; while it is still up without a box, the name is typed again.
        std::string box;
        for (int attempt = 0; attempt < 3 && box.empty(); ++attempt) {
            if (attempt > 0 && Shell("xdotool getwindowfocus getwindowname").out == "Quellix")
                continue;  // the chooser is gone: the box is on its way, keys would hit it
            Shell("xdotool key ctrl+a && xdotool type --delay 10 '" + path.string() +
                  "' && xdotool key Return");
            WaitUntil(
                [&] {
                    const ShellResult r =
                        Shell("xdotool search --onlyvisible --name '^Quellix$' 2>/dev/null");
                    for (const QString& id :
                         QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts)) {
                        if (id.toStdString() != window) box = id.toStdString();
                    }
                    return !box.empty();
                },
                kDeadlineMs / 2);
        }
        ASSERT_FALSE(box.empty()) << "no message box";
        Keep(Grab(RectOf(Program::GeometryOf(box))), "refusal-" + row.name);
        Program::Keys(box, "Return");
        ASSERT_TRUE(WaitUntil([] { return VisibleWindowsNamed("Quellix") == 1; }))
            << "the box did not close";

        const QImage after = WaitForScreen(
            "refusal-" + row.name + "-after", view,
            [&](const QImage& grab) { return CompareFrames(grab, before, 0).maxAbs == 0; });
        const FrameDifference diff = CompareFrames(after, before, 0);
        EXPECT_EQ(diff.maxAbs, 0) << "the view changed; " << diff.fractionOver * 100
                                  << "% of its pixels differ";
    }
    EXPECT_GE(rows, atLeast);

    Program::Keys(window, "Escape");
    EXPECT_EQ(program.WaitForExit(), std::optional<int>(0));
}

TEST(RefusalsEndToEnd, EachRefusedFileShowsABoxAndLeavesTheViewAsItWas) {
    ShowEachRefusal([](const RefusalCase& row) { return !row.needsUnprivilegedReader; }, 7);
}

// The real program reads with the user's own rights, which for root read
// every file (the dialog's tests read it without privileges instead).
TEST(RefusalsEndToEnd, AFileTheUserMayNotReadShowsABoxAndLeavesTheViewAsItWas) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may read every file: the program would load it";
    ShowEachRefusal([](const RefusalCase& row) { return row.needsUnprivilegedReader; }, 1);
}

}  // namespace
}  // namespace quellix::test
