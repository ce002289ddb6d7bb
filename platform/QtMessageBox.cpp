#include "platform/QtMessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <algorithm>

#include "seams/MessageBox.h"

namespace quellix {
namespace {

// In logical pixels: what a title bar's own buttons and margins take, at most,
// on the common window managers, and the narrowest box worth showing.
constexpr int kTitleBarButtons = 160;
constexpr int kMinimumBoxWidth = 280;

}  // namespace

void InstallToolkitMessageBox() {
    SetMessageBoxTarget([](const std::string& text) {
        const QString title = QApplication::applicationDisplayName();
        QMessageBox box(QMessageBox::NoIcon, title, QString::fromStdString(text), QMessageBox::Ok,
                        QApplication::activeWindow());
        // The text can hold a file's name or the system's words: never markup.
        box.setTextFormat(Qt::PlainText);
        // A short text would make the box narrower than its own title; the
        // window manager then cuts the title. The box keeps room for it and
        // for the title bar's buttons.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            const int titleWidth =
                QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title);
            const int width = std::max(kMinimumBoxWidth, titleWidth + kTitleBarButtons);
            grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
        }
        box.exec();
    });
}

}  // namespace quellix
