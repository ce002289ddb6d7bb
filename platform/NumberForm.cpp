/*
 * Builds a modal dialog with one spin box per requested field and, on OK, reads the numbers back.
 * The list of boxes links the two halves: filled in request order, it gives the results that same
 * order.
 */
#include "platform/NumberForm.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/QtText.h"
#include "platform/Window.h"

namespace quellix {

std::optional<std::vector<int>> AskForNumbers(CWnd* parent, const NumberFormRequest& request) {
    QWidget* parentWidget = parent ? parent->GetSafeHwnd() : QApplication::activeWindow();
    QDialog dialog(parentWidget);
    dialog.setWindowTitle(ToQString(request.title));

    // Created without a parent; adding it to the dialog's layout below hands over ownership.
    auto* form = new QFormLayout;
    std::vector<QSpinBox*> boxes;
    for (const NumberField& field : request.fields) {
        auto* label = new QLabel(ToQString(field.label), &dialog);
        label->setTextFormat(Qt::PlainText);
        auto* box = new QSpinBox(&dialog);
        // The range must come before the value: a new spin box spans 0..99, so 500 within 0..1000
        // would otherwise be clamped to 99.
        box->setRange(field.lowest, field.highest);
        box->setValue(field.value);
        // Screen readers name the field by its label, without the access key's "&".
        label->setBuddy(box);
        box->setAccessibleName(ToQString(field.label).remove(QLatin1Char('&')));
        form->addRow(label, box);
        boxes.push_back(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // With no fields there is no front box to focus; OK then returns an empty list, distinct from
    // the nothing of Cancel.
    if (!boxes.empty()) {
        boxes.front()->selectAll();
        boxes.front()->setFocus(Qt::OtherFocusReason);
    }
    // The boxes are the dialog's children, so they stay readable after it closes, until this
    // function returns.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<int> numbers;
    for (QSpinBox* box : boxes) {
        // What is typed but not yet taken (no Enter in the field) counts too.
        box->interpretText();
        numbers.push_back(box->value());
    }
    return numbers;
}

}  // namespace quellix
