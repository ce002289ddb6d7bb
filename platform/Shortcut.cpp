/*
 * Binds key sequences to commands and turns a keyboard request for the context menu into an event.
 * Both functions do nothing when the window has no widget.
 */
#include "platform/Shortcut.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QShortcut>

#include "platform/QtText.h"
#include "platform/Window.h"

namespace quellix {

void AddShortcut(CWnd& window, std::string_view keys, std::function<void()> command) {
    QWidget* widget = window.GetSafeHwnd();
    if (!widget) return;
    // Owned by the window, and gone with it.
    new QShortcut(QKeySequence(ToQString(keys), QKeySequence::PortableText), widget,
                  std::move(command), Qt::WindowShortcut);
}

void OpenContextMenuFromKeyboard(CWnd& window) {
    QWidget* widget = window.GetSafeHwnd();
    if (!widget) return;
    QWidget* focus = widget->focusWidget();
    // The focused child's centre is mapped into the window's coordinates; without such a child the
    // window's own centre serves.
    const QPoint at = focus && widget->isAncestorOf(focus)
                          ? focus->mapTo(widget, focus->rect().center())
                          : widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at));
    // sendEvent delivers before it returns, so the event can live on the stack.
    QApplication::sendEvent(widget, &event);
}

}  // namespace quellix
