/*
 * Turns one control template of a dialog into a Qt widget. CreateControlWidget has MakeWidget
 * build the widget for the template's kind, then sets what all kinds share: focus, position and
 * the control id, kept as a property. The parent widget owns the result.
 */
#include "platform/ControlFactory.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "platform/DialogUnits.h"
#include "platform/Icon.h"
#include "platform/QtText.h"
#include "platform/Window.h"

namespace quellix {
namespace {

QWidget* MakeWidget(const ControlTemplate& control, QWidget* parent) {
    const QString text = ToQString(control.text);
    switch (control.kind) {
        case ControlKind::DefPushButton:
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, parent);
            const bool isDefault = control.kind == ControlKind::DefPushButton;
            button->setDefault(isDefault);
            // Qt turns autoDefault on for buttons inside a QDialog, which would let a focused
            // plain button take over the Enter key, so it is set explicitly both ways.
            button->setAutoDefault(isDefault);
            return button;
        }
        case ControlKind::StaticText: {
            auto* label = new QLabel(text, parent);
            // Left to itself, QLabel guesses the format and would render text that looks like HTML
            // as markup.
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            return label;
        }
        case ControlKind::Icon: {
            auto* label = new QLabel(parent);
            const CIcon icon = LoadIconResource(control.resourceId);
            const int size = GetSystemMetrics(SM_CXICON);
            // The size is in logical pixels: 32 on a screen of ratio 2 asks for a 64-pixel image,
            // which keeps the icon sharp.
            label->setPixmap(icon.Get().pixmap(QSize(size, size), parent->devicePixelRatio()));
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return label;
        }
        case ControlKind::Slider: {
            auto* slider = new QSlider(Qt::Horizontal, parent);
            // The ranges and steps of a platform slider that nobody configured.
            slider->setRange(0, 100);
            slider->setSingleStep(1);
            slider->setPageStep(20);
            slider->setTickPosition((control.style & kNoTicks) ? QSlider::NoTicks
                                                               : QSlider::TicksBelow);
            return slider;
        }
    }
    // Reached only by a kind that has no case above; CreateControlWidget passes the null on to its
    // caller.
    return nullptr;
}

}  // namespace

QWidget* CreateControlWidget(const ControlTemplate& control, BaseUnits units, QWidget* parent) {
    QWidget* widget = MakeWidget(control, parent);
    if (!widget) return nullptr;
    // Without the tab stop style the control takes no focus from a click either.
    widget->setFocusPolicy((control.style & kTabStop) ? Qt::StrongFocus : Qt::NoFocus);
    const PixelRect r = MapDialogRect(control.rect, units);
    if (control.kind == ControlKind::Icon) {
        // An icon control takes the icon's own size.
        const int size = GetSystemMetrics(SM_CXICON);
        widget->setGeometry(r.x, r.y, size, size);
    } else {
        widget->setGeometry(r.x, r.y, r.width, r.height);
    }
    widget->setProperty(kControlIdProperty, control.id);
    return widget;
}

}  // namespace quellix
