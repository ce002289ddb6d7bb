// Codes a modal dialog or message box ends with.
#pragma once

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
