// The main dialog as a user has it: created, shown and exposed, with the
// controls the tests drive and the waits they need. One fixture for every
// suite that drives the shown dialog, and for the benchmarks that measure it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QSlider>
#include <QTest>
#include <memory>
#include <string>

#include "app/resource.h"
#include "support/TestQuellixDlg.h"

namespace quellix::test {

class ShownDialog {
public:
    ShownDialog() : m_dlg(std::make_unique<TestQuellixDlg>()) {}

    // Creates and shows the dialog and waits until the window is exposed.
    // False when any of it failed.
    bool Show() {
        if (!m_dlg->Create()) return false;
        m_dlg->ShowWindow();
        if (!QTest::qWaitForWindowExposed(m_dlg->GetSafeHwnd())) return false;
        m_slider = qobject_cast<QSlider*>(m_dlg->GetDlgItem(IDC_NOISE_SLIDER)->GetSafeHwnd());
        return m_slider != nullptr;
    }

    TestQuellixDlg& Dlg() { return *m_dlg; }
    QSlider* Slider() const { return m_slider; }
    std::string Label() const { return m_dlg->GetDlgItem(IDC_NOISE_LABEL)->GetWindowText(); }

    // A slider move to `level` as the slider reports it.
    void MoveTo(int level) {
        m_dlg->Slider().SetPos(level);
        m_dlg->OnHScroll(SB_THUMBTRACK, static_cast<unsigned>(level), nullptr);
    }

    // Runs the event loop until no rebuild is left waiting (false if one still
    // is after `timeoutMs`).
    bool Settle(int timeoutMs = 20000) {
        const QDeadlineTimer deadline(timeoutMs);
        while (m_dlg->Scene().IsRebuildPending()) {
            if (deadline.hasExpired()) return false;
            QApplication::processEvents();
        }
        return true;
    }

private:
    std::unique_ptr<TestQuellixDlg> m_dlg;
    QSlider* m_slider = nullptr;
};

}  // namespace quellix::test
