// The toolkit window behind a CDialog: turns Qt's events into the dialog's handlers.
#pragma once

#include <QDialog>

class CDialog;

namespace quellix {

class DialogWindow final : public QDialog {
public:
    DialogWindow(CDialog& owner, QWidget* parent);

    // Set while the dialog ends itself, so that the close that follows is not
    // taken for the user's close box.
    bool m_ending = false;

    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Takes a drag of local files as a copy; false (and ignored) for anything else.
    static bool AcceptAsCopy(QDropEvent* event);

    CDialog& m_owner;
};

}  // namespace quellix
