// Numbers of the program's dialogs, controls and commands. The numbers of the
// embedded data are in resources/ResourceIds.h.
#pragma once

#include "resources/ResourceIds.h"

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_QUELLIX_DIALOG = 102;
inline constexpr int IDC_NOISE_SLIDER = 1000;
inline constexpr int IDC_VIEW = 1001;
inline constexpr int IDC_NOISE_LABEL = 1002;

// Window-menu command of the About entry.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

// Window-menu commands on the displaced picture (their low four bits are
// free, like every system command's).
inline constexpr unsigned IDM_SAVE_PICTURE = 0x0100;
inline constexpr unsigned IDM_COPY_PICTURE = 0x0110;
inline constexpr unsigned IDM_NEW_PATTERN = 0x0120;
inline constexpr unsigned IDM_PREVIOUS_PATTERN = 0x0130;
inline constexpr unsigned IDM_PATTERN_SEED = 0x0140;
inline constexpr unsigned IDM_WRAP_EDGES = 0x0150;
