// A shown window as the benchmarks measure it: given its first compositions
// and frames, as a user's window has had them before the first command.
#pragma once

#include <QApplication>
#include <QElapsedTimer>

namespace quellix::bench {

inline void LetTheWindowSettle(int ms = 500) {
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < ms) QApplication::processEvents();
}

}  // namespace quellix::bench
