// Painting a window from its OnPaint handler.
#pragma once

#include <QPainter>

class CIcon;
class CWnd;

class CPaintDC {
public:
    // Valid only while the window handles a paint request.
    explicit CPaintDC(CWnd* window);
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    // Fills the client area with the window's background, under the icon.
    void EraseIconBackground();
    // Draws `icon` at its large size with its top left corner at x, y.
    void DrawIcon(int x, int y, const CIcon& icon);

private:
    CWnd* m_window;
    QPainter m_painter;
};
