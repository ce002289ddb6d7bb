// A slider control bound to a dialog's slider.
#pragma once

#include "platform/Window.h"

class QSlider;

class CSliderCtrl : public CWnd {
public:
    int GetPos() const;
    void SetPos(int position);

private:
    QSlider* Slider() const;
};
