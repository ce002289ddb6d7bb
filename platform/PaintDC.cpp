/*
 * Paints on a window's widget through one painter, which is opened on it in the constructor.
 */
#include "platform/PaintDC.h"

#include <QPalette>

#include "platform/Icon.h"
#include "platform/Window.h"

CPaintDC::CPaintDC(CWnd* window) : m_window(window), m_painter(window->GetSafeHwnd()) {}

void CPaintDC::EraseIconBackground() {
    QWidget* widget = m_window->GetSafeHwnd();
    m_painter.fillRect(widget->rect(), widget->palette().window());
}

void CPaintDC::DrawIcon(int x, int y, const CIcon& icon) {
    const int size = GetSystemMetrics(SM_CXICON);
    // QIcon centres a pixmap smaller than this square.
    icon.Get().paint(&m_painter, x, y, size, size);
}
