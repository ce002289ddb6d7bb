// A window or control as the dialog code sees it: text, client size, id.
//
// A thin handle over a widget owned elsewhere (by its dialog's widget tree);
// it never owns the widget and goes null when the widget is destroyed.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DialogTemplate.h"

// The colour dialogs are drawn in, as 0x00BBGGRR (the desktop's palette).
inline constexpr int COLOR_BTNFACE = 15;
std::uint32_t GetSysColor(int index);

class CWnd {
public:
    CWnd() = default;
    explicit CWnd(QWidget* widget) : m_hWnd(widget) {}
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd() = default;

    QWidget* GetSafeHwnd() const { return m_hWnd; }
    void Attach(QWidget* widget) { m_hWnd = widget; }

    void SetWindowText(std::string_view text);
    std::string GetWindowText() const;
    // The client area in logical pixels, origin at 0, 0.
    quellix::PixelRect GetClientRect() const;
    int GetDlgCtrlID() const;

protected:
    QPointer<QWidget> m_hWnd;
};

namespace quellix {

// The property under which a control's id is kept on its widget.
inline constexpr char kControlIdProperty[] = "quellix_control_id";

}  // namespace quellix
