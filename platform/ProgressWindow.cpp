#include "platform/ProgressWindow.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <algorithm>
#include <memory>
#include <utility>

#include "platform/QtText.h"

namespace {

// The bar counts in thousandths, whatever the work's size.
constexpr int kBarSteps = 1000;

}  // namespace

namespace quellix {

ProgressWindow::ProgressWindow(CWnd* parent, std::string_view title, std::function<void()> onCancel)
    : m_dialog(new QProgressDialog(parent ? parent->GetSafeHwnd() : nullptr)) {
    m_dialog->setWindowTitle(ToQString(title));
    // The text names a file: never markup.
    auto* label = new QLabel(m_dialog);
    label->setTextFormat(Qt::PlainText);
    m_dialog->setLabel(label);
    m_dialog->setWindowModality(Qt::NonModal);
    m_dialog->setRange(0, kBarSteps);
    // Shown and closed by its owner only, never on its own guess of the time left.
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(0);
    // The Cancel button and the close box say so through `canceled`, Escape
    // through `rejected`; the work is cancelled once either way.
    auto cancelOnce = [onCancel = std::move(onCancel), told = false]() mutable {
        if (std::exchange(told, true)) return;
        onCancel();
    };
    auto shared = std::make_shared<decltype(cancelOnce)>(std::move(cancelOnce));
    QObject::connect(m_dialog, &QProgressDialog::canceled, m_dialog, [shared] { (*shared)(); });
    QObject::connect(m_dialog, &QDialog::rejected, m_dialog, [shared] { (*shared)(); });
    m_dialog->setValue(0);
    m_dialog->show();
}

ProgressWindow::~ProgressWindow() {
    // Its owner may go from inside the dialog's own cancel signal: hide it
    // now, and delete it once the toolkit is done with it (or with its parent).
    m_dialog->disconnect();
    m_dialog->hide();
    m_dialog->deleteLater();
}

void ProgressWindow::SetProgress(std::string_view text, unsigned long long done,
                                 unsigned long long total) {
    m_dialog->setLabelText(ToQString(text));
    const unsigned long long steps = total == 0 ? 0 : done * kBarSteps / total;
    m_dialog->setValue(static_cast<int>(std::min<unsigned long long>(steps, kBarSteps)));
}

}  // namespace quellix
