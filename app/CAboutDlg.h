// The About box: name, version, copyright and contact, closed with OK.
#pragma once

#include "platform/Dialog.h"

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* parent = nullptr);
};
