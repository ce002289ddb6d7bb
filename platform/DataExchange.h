// Data exchange between a dialog's members and its controls.
//
// DoDataExchange lists the exchanges once; UpdateData(false) runs them
// towards the controls, UpdateData(true) from the controls with validation.
#pragma once

class CDialog;
class CWnd;

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    // Thrown by Fail and caught by UpdateData.
    struct Failure {};

    // Abandons the exchange; UpdateData then returns false.
    [[noreturn]] void Fail();

    const bool m_bSaveAndValidate;
    CDialog* const m_pDlgWnd;
};

// Slider `id`'s position to or from `value`.
void DDX_Slider(CDataExchange* pDX, int id, int& value);
// When reading from the controls: `value` must lie in min..max.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue);
// Binds `control` to control `id` on the first exchange.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
