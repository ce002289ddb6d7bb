// Driving what opens over the dialog while a command runs: its popup menu
// and the modal dialogs it asks with, answered as a user would.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>

namespace quellix::test {

// Runs `action`; once a popup menu is up, hands it to `inspect`, which
// chooses an entry or closes it. False when no menu opened.
inline bool WithPopupMenu(const std::function<void()>& action,
                          const std::function<void(QMenu&)>& inspect) {
    bool opened = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || opened) return;
        opened = true;
        inspect(*menu);
    });
    poll.start(10);
    action();
    // A popup opened without a modal loop of its own (sendEvent) closes here;
    // a loaded machine may take its time to show it.
    if (!opened) (void)QTest::qWaitFor([&] { return opened; }, 20000);
    return opened;
}

// Runs `action`; once a modal dialog other than a message box is up, hands it
// to `inspect`, which answers it. False when none opened.
inline bool WithModalDialog(const std::function<void()>& action,
                            const std::function<void(QDialog&)>& inspect) {
    bool opened = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || opened || !dialog->isVisible()) return;
        opened = true;
        inspect(*dialog);
    });
    poll.start(10);
    action();
    return opened;
}

}  // namespace quellix::test
