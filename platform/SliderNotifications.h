// A slider's user actions as scroll notifications: a code saying what the user
// did and the position it led to.
#pragma once

#include <functional>

class QObject;
class QSlider;

// Slider notification codes passed to OnHScroll.
inline constexpr unsigned SB_LINEUP = 0;
inline constexpr unsigned SB_LINEDOWN = 1;
inline constexpr unsigned SB_PAGEUP = 2;
inline constexpr unsigned SB_PAGEDOWN = 3;
inline constexpr unsigned SB_THUMBTRACK = 5;
inline constexpr unsigned SB_TOP = 6;
inline constexpr unsigned SB_BOTTOM = 7;
inline constexpr unsigned SB_ENDSCROLL = 8;

namespace quellix {

using ScrollHandler = std::function<void(unsigned code, unsigned position)>;

// Calls `handler` for every move of `slider` by mouse, keys or wheel, for as
// long as `context` lives. An action that leaves the position unchanged (End
// at the maximum) is reported too, at once; a move is reported once its
// position is known; releasing the thumb ends with SB_ENDSCROLL.
void ConnectScrollNotifications(QSlider* slider, QObject* context, ScrollHandler handler);

}  // namespace quellix
