/*
 * Implements a window handle over a Qt widget, and packs palette colours into integers. Setting
 * and getting text choose the same property by widget kind: a label's text, a button's text, or
 * else the window title. Without a widget, setting does nothing and the getters return empty or
 * zero values.
 */
#include "platform/Window.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QVariant>

#include "platform/QtText.h"

std::uint32_t GetSysColor(int index) {
    // An index other than COLOR_BTNFACE gets the palette's base colour.
    const QColor colour = index == COLOR_BTNFACE ? QApplication::palette().window().color()
                                                 : QApplication::palette().base().color();
    // Red goes in the low byte: red 0x11, green 0x22 and blue 0x33 give 0x00332211.
    return static_cast<std::uint32_t>(colour.red()) |
           (static_cast<std::uint32_t>(colour.green()) << 8) |
           (static_cast<std::uint32_t>(colour.blue()) << 16);
}

void CWnd::SetWindowText(std::string_view text) {
    if (!m_hWnd) return;
    const QString qtext = quellix::ToQString(text);
    if (auto* label = qobject_cast<QLabel*>(m_hWnd.data())) {
        // Unchanged text stops here, so screen readers are not told of it again.
        if (label->text() == qtext) return;
        label->setText(qtext);
        // A label's text is its name for screen readers: they hear it change
        // (a label showing a value, as the noise level's does, is read anew).
        QAccessibleEvent changed(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    } else if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd.data())) {
        button->setText(qtext);
    } else {
        m_hWnd->setWindowTitle(qtext);
    }
}

std::string CWnd::GetWindowText() const {
    if (!m_hWnd) return {};
    if (auto* label = qobject_cast<QLabel*>(m_hWnd.data())) return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd.data())) {
        return button->text().toStdString();
    }
    return m_hWnd->windowTitle().toStdString();
}

quellix::PixelRect CWnd::GetClientRect() const {
    if (!m_hWnd) return {};
    return {0, 0, m_hWnd->width(), m_hWnd->height()};
}

int CWnd::GetDlgCtrlID() const {
    if (!m_hWnd) return 0;
    const QVariant id = m_hWnd->property(quellix::kControlIdProperty);
    // 0 means either no widget or a widget without an id.
    return id.isValid() ? id.toInt() : 0;
}
