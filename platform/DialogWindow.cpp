// Qt's events for a dialog's window, handed to the dialog's handlers.
#include "platform/DialogWindow.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QUrl>

#include "platform/Dialog.h"

namespace quellix {

DialogWindow::DialogWindow(CDialog& owner, QWidget* parent) : QDialog(parent), m_owner(owner) {}

// Enter with no default button, and programmatic accepts, are the OK command.
void DialogWindow::accept() { m_owner.OnCommand(IDOK); }

// Escape arrives here.
void DialogWindow::reject() { m_owner.OnCommand(IDCANCEL); }

void DialogWindow::closeEvent(QCloseEvent* event) {
    if (m_ending || !isVisible()) {
        event->accept();
        return;
    }
    // The close box: the dialog decides, through its system command.
    event->ignore();
    m_owner.OnSysCommand(SC_CLOSE, 0);
}

void DialogWindow::timerEvent(QTimerEvent* event) {
    for (const auto& [id, toolkitId] : m_owner.m_timers) {
        if (toolkitId == event->timerId()) {
            m_owner.OnTimer(id);
            return;
        }
    }
    QDialog::timerEvent(event);
}

void DialogWindow::paintEvent(QPaintEvent* /*event*/) { m_owner.OnPaint(); }

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
    m_owner.TrackSystemMenu(event->globalPos().x(), event->globalPos().y(),
                            event->reason() == QContextMenuEvent::Keyboard);
}

namespace {

// The local files a drag carries; empty when it carries anything else.
std::vector<std::filesystem::path> LocalFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) return {};
        files.emplace_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    return files;
}

}  // namespace

// The program only reads a dropped file, so it takes it as a copy whatever
// the drag proposes: a source told "moved" (the usual proposal, and Shift's)
// may delete the user's file. A source that offers no copy is turned away.
bool DialogWindow::AcceptAsCopy(QDropEvent* event) {
    if (!(event->possibleActions() & Qt::CopyAction) || LocalFiles(event->mimeData()).empty()) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void DialogWindow::dragEnterEvent(QDragEnterEvent* event) { AcceptAsCopy(event); }

// Each move proposes an action afresh, from the keys held at that moment.
void DialogWindow::dragMoveEvent(QDragMoveEvent* event) { AcceptAsCopy(event); }

void DialogWindow::dropEvent(QDropEvent* event) {
    if (AcceptAsCopy(event)) m_owner.OnDropFiles(LocalFiles(event->mimeData()));
}

void DialogWindow::changeEvent(QEvent* event) {
    // Minimised and restored windows paint differently.
    if (event->type() == QEvent::WindowStateChange) update();
    QDialog::changeEvent(event);
}

void DialogWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_owner.LayOutControls();
    const unsigned type = isMinimized()   ? SIZE_MINIMIZED
                          : isMaximized() ? SIZE_MAXIMIZED
                                          : SIZE_RESTORED;
    m_owner.OnSize(type, event->size().width(), event->size().height());
}

}  // namespace quellix
