#include "platform/HeldKey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>
#include <utility>

#include "platform/QtText.h"
#include "platform/Window.h"

namespace quellix {
namespace {

// Sees the application's events first, since a key goes to whichever control
// has the keyboard, not to the window. Owned by the window, and gone with it.
class HeldKeyFilter final : public QObject {
public:
    HeldKeyFilter(QWidget* window, int key, std::function<void()> pressed,
                  std::function<void()> released)
        : QObject(window),
          m_window(window),
          m_key(key),
          m_pressed(std::move(pressed)),
          m_released(std::move(released)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                return OnKey(watched, static_cast<QKeyEvent*>(event));
            case QEvent::WindowDeactivate:
                if (watched == m_window) LetGo();
                return false;
            default:
                return false;
        }
    }

private:
    bool OnKey(QObject* watched, QKeyEvent* event) {
        // Only the events that reach a widget of this window: the toolkit
        // shows each key to the window system's window first, then to the
        // widget with the keyboard.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != m_window || event->key() != m_key) return false;
        if (event->isAutoRepeat()) return true;
        if (event->type() == QEvent::KeyPress) {
            if (!m_held) {
                m_held = true;
                m_pressed();
            }
        } else {
            LetGo();
        }
        return true;
    }

    void LetGo() {
        if (!m_held) return;
        m_held = false;
        m_released();
    }

    QWidget* m_window;
    int m_key;
    std::function<void()> m_pressed;
    std::function<void()> m_released;
    bool m_held = false;
};

}  // namespace

void AddHeldKey(CWnd& window, std::string_view key, std::function<void()> pressed,
                std::function<void()> released) {
    QWidget* widget = window.GetSafeHwnd();
    const QKeySequence keys(ToQString(key), QKeySequence::PortableText);
    if (!widget || keys.isEmpty()) return;
    new HeldKeyFilter(widget, keys[0].key(), std::move(pressed), std::move(released));
}

}  // namespace quellix
