/*
 * Reads and moves the bound slider; without one the position reads 0.
 */
#include "platform/SliderCtrl.h"

#include <QSignalBlocker>
#include <QSlider>

QSlider* CSliderCtrl::Slider() const { return qobject_cast<QSlider*>(m_hWnd.data()); }

int CSliderCtrl::GetPos() const { return Slider() ? Slider()->value() : 0; }

void CSliderCtrl::SetPos(int position) {
    if (QSlider* slider = Slider()) {
        // Keeps valueChanged from reporting a move made by code.
        const QSignalBlocker blocker(slider);
        slider->setValue(position);
    }
}
