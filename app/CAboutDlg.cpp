/*
 * Supplies only the About box's template and parent; CDialog does the rest.
 */
#include "app/CAboutDlg.h"

#include "app/DialogTemplates.h"

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(quellix::AboutDialogTemplate(), parent) {}
