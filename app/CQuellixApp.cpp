#include "app/CQuellixApp.h"

#include "app/CQuellixDlg.h"

bool CQuellixApp::InitInstance() {
    CWinApp::InitInstance();
    CQuellixDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
