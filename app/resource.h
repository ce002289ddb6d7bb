// Numbers of the program's dialogs, controls, commands and embedded data.
#pragma once

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_QUELLIX_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;      // the icon
inline constexpr int IDR_SHADER = 129;         // of type "IDR_DATA"
inline constexpr int IDB_DEFAULT_IMAGE = 130;  // the built-in picture
inline constexpr int IDC_NOISE_SLIDER = 1000;
inline constexpr int IDC_VIEW = 1001;
inline constexpr int IDC_NOISE_LABEL = 1002;

// Window-menu command of the About entry.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
