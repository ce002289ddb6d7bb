/*
 * Translates a slider's Qt signals into scroll codes with a position. An action stores its code
 * first, and the value change that follows reports it. The connections share the handler and the
 * pending code through shared pointers, which live as long as the connections do.
 */
#include "platform/SliderNotifications.h"

#include <QAbstractSlider>
#include <QSlider>
#include <memory>

namespace quellix {
namespace {

// Add steps map to down and subtract steps to up; an action not listed, such as a drag, counts as
// thumb tracking.
unsigned ScrollCode(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            return SB_LINEDOWN;
        case QAbstractSlider::SliderSingleStepSub:
            return SB_LINEUP;
        case QAbstractSlider::SliderPageStepAdd:
            return SB_PAGEDOWN;
        case QAbstractSlider::SliderPageStepSub:
            return SB_PAGEUP;
        case QAbstractSlider::SliderToMinimum:
            return SB_TOP;
        case QAbstractSlider::SliderToMaximum:
            return SB_BOTTOM;
        default:
            return SB_THUMBTRACK;
    }
}

}  // namespace

void ConnectScrollNotifications(QSlider* slider, QObject* context, ScrollHandler handler) {
    // actionTriggered comes before the value changes; the code it names is
    // kept until valueChanged reports where the action led.
    auto pendingCode = std::make_shared<unsigned>(SB_THUMBTRACK);
    auto onScroll = std::make_shared<ScrollHandler>(std::move(handler));
    QObject::connect(slider, &QAbstractSlider::actionTriggered, context,
                     [slider, pendingCode, onScroll](int action) {
                         *pendingCode = ScrollCode(action);
                         // Here sliderPosition is already the target while value is still the old
                         // one. With a maximum of 100, End pressed at 100 leaves both equal, so no
                         // valueChanged follows and the code is reported now.
                         if (slider->sliderPosition() == slider->value()) {
                             (*onScroll)(*pendingCode, static_cast<unsigned>(slider->value()));
                         }
                     });
    // The code is reset after use, so that a later change no action announced does not repeat it.
    QObject::connect(slider, &QAbstractSlider::valueChanged, context,
                     [pendingCode, onScroll](int value) {
                         (*onScroll)(*pendingCode, static_cast<unsigned>(value));
                         *pendingCode = SB_THUMBTRACK;
                     });
    QObject::connect(slider, &QAbstractSlider::sliderReleased, context, [slider, onScroll] {
        (*onScroll)(SB_ENDSCROLL, static_cast<unsigned>(slider->value()));
    });
}

}  // namespace quellix
