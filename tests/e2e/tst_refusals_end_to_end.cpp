// The refused files of the dialog's tests, once through the real program: for
// each, Load BMP, the file typed into the real file chooser, the message box
// that must come up, dismissed with Enter, and then the view on the screen,
// which must be exactly what it was before.
#include <unistd.h>

#include "EndToEnd.h"
#include "support/RefusalTable.h"

namespace quellix::test {
namespace {

// How many visible windows are named exactly `name`.
int VisibleWindowsNamed(const std::string& name) {
    const ShellResult r =
        Shell("xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null | wc -l");
    return std::atoi(r.out.c_str());
}

bool WaitForWindowCount(const std::string& name, int count, int seconds = 10) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (VisibleWindowsNamed(name) == count) return true;
        Pause(100);
    }
    return false;
}

TEST(RefusalsEndToEnd, EachRefusedFileShowsABoxAndLeavesTheViewAsItWas) {
    Program program;
    const std::string window = Program::WaitForWindow("Quellix");
    ASSERT_FALSE(window.empty()) << "no window titled Quellix";
    Pause(800);
    const QRect view = ViewOnScreen(Program::GeometryOf(window), 1.0);
    const QImage before = Screenshot("refusals-before").copy(view);

    TempDir dir;
    int rows = 0;
    for (const RefusalCase& row : RefusalCases()) {
        // The file chooser picks existing files only; the allocation seam is
        // not in the real program; as root, a file only root may read loads
        // (the dialog's tests read it without privileges instead).
        if (!row.choosable || row.allocationFails) continue;
        if (row.needsUnprivilegedReader && ::geteuid() == 0) continue;
        SCOPED_TRACE(row.name);
        ++rows;
        const auto path = row.make(dir);

        Program::Keys(window, "Return");  // Load BMP has the focus
        ASSERT_TRUE(WaitForWindowCount("Quellix", 1));
        const ShellResult chooser = Shell("xdotool getwindowfocus getwindowname");
        ASSERT_NE(chooser.out, "Quellix") << "no file chooser took the keyboard";
        Shell("xdotool type --delay 10 '" + path.string() + "' && xdotool key Return");

        // The box has the program's name as its title, as the main window has.
        ASSERT_TRUE(WaitForWindowCount("Quellix", 2)) << "no message box";
        Pause(300);
        Screenshot("refusal-" + row.name);
        Shell("xdotool key Return");
        ASSERT_TRUE(WaitForWindowCount("Quellix", 1)) << "the box did not close";
        Pause(500);

        const QImage after = Screenshot("refusal-" + row.name + "-after").copy(view);
        const FrameDifference diff = CompareFrames(after, before, 0);
        EXPECT_EQ(diff.maxAbs, 0) << "the view changed; " << diff.fractionOver * 100
                                  << "% of its pixels differ";
    }
    EXPECT_GE(rows, 7);

    Program::Keys(window, "Escape");
    EXPECT_EQ(program.WaitForExit(), std::optional<int>(0));
}

}  // namespace
}  // namespace quellix::test
