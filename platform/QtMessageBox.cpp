#include "platform/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>

#include "seams/MessageBox.h"

namespace quellix {

void InstallToolkitMessageBox() {
    SetMessageBoxTarget([](const std::string& text) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                        QString::fromStdString(text), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    });
}

}  // namespace quellix
