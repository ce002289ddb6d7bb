#include "platform/NumberEntry.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "platform/QtText.h"
#include "platform/Window.h"

namespace quellix {
namespace {

// The field's text as a number within 0..highest, or nothing.
std::optional<std::uint32_t> NumberIn(const QString& text, std::uint32_t highest) {
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok || value > highest) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::uint32_t> AskForNumber(CWnd* parent, const NumberRequest& request) {
    QWidget* parentWidget = parent ? parent->GetSafeHwnd() : QApplication::activeWindow();
    QDialog dialog(parentWidget);
    dialog.setWindowTitle(ToQString(request.title));

    auto* prompt = new QLabel(ToQString(request.prompt), &dialog);
    prompt->setTextFormat(Qt::PlainText);
    auto* field = new QLineEdit(QString::number(request.value), &dialog);
    // Digits only, no more than the highest number has; the range is checked below.
    const int digits = static_cast<int>(QString::number(request.highest).size());
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(digits)), field));
    field->setMaxLength(digits);
    // Screen readers name the field by its prompt.
    prompt->setBuddy(field);
    field->setAccessibleName(prompt->text());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto follow = [ok, highest = request.highest](const QString& text) {
        ok->setEnabled(NumberIn(text, highest).has_value());
    };
    // Enter clicks OK, the default button, and does nothing while it is not offered.
    QObject::connect(field, &QLineEdit::textChanged, &dialog, follow);
    follow(field->text());

    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(prompt);
    layout->addWidget(field);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    field->selectAll();
    field->setFocus(Qt::OtherFocusReason);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return NumberIn(field->text(), request.highest);
}

}  // namespace quellix
