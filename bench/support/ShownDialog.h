// The main dialog as the benchmarks measure it: created, shown and given time
// to settle (its first compositions, the first frames), as a user's is before
// the first command.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <memory>

#include "support/TestQuellixDlg.h"

namespace quellix::bench {

inline std::unique_ptr<test::TestQuellixDlg> ShowDialog(int settleMs = 500) {
    auto dlg = std::make_unique<test::TestQuellixDlg>();
    dlg->Create();
    dlg->ShowWindow();
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < settleMs) QApplication::processEvents();
    return dlg;
}

}  // namespace quellix::bench
