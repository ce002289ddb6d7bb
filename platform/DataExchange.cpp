/*
 * Moves values between a dialog's members and its widgets, in the direction m_bSaveAndValidate
 * gives. A failed range check shows a message and then throws, so the exchanges listed after it do
 * not run.
 */
#include "platform/DataExchange.h"

#include <QSignalBlocker>
#include <QSlider>
#include <string>

#include "platform/Dialog.h"
#include "seams/MessageBox.h"

void CDataExchange::Fail() { throw Failure{}; }

void DDX_Slider(CDataExchange* pDX, int id, int& value) {
    CWnd* control = pDX->m_pDlgWnd->GetDlgItem(id);
    auto* slider = control ? qobject_cast<QSlider*>(control->GetSafeHwnd()) : nullptr;
    if (!slider) return;
    if (pDX->m_bSaveAndValidate) {
        value = slider->value();
    } else {
        // Setting the position is not a user's scroll: no scroll messages.
        const QSignalBlocker blocker(slider);
        slider->setValue(value);
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue) {
    if (!pDX->m_bSaveAndValidate || (value >= minValue && value <= maxValue)) return;
    AfxMessageBox("Please enter an integer between " + std::to_string(minValue) + " and " +
                  std::to_string(maxValue) + ".");
    pDX->Fail();
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    // Later exchanges find the control already bound and leave it alone, so UpdateData can run any
    // number of times.
    if (control.GetSafeHwnd()) return;
    if (CWnd* item = pDX->m_pDlgWnd->GetDlgItem(id)) control.Attach(item->GetSafeHwnd());
}
