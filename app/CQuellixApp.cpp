#include "app/CQuellixApp.h"

#include <QApplication>

#include "app/CQuellixDlg.h"

CQuellixApp::CQuellixApp(int& argc, char** argv, quellix::WindowOptions options)
    : CWinApp(argc, argv), m_options(std::move(options)) {
    QApplication::setApplicationName(QStringLiteral("Quellix"));
    // The title of message boxes.
    QApplication::setApplicationDisplayName(QStringLiteral("Quellix"));
    // Matches the desktop launcher, so that Wayland compositors find its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUELLIX_APP_ID));
}

bool CQuellixApp::InitInstance() {
    CWinApp::InitInstance();
    CQuellixDlg dlg;
    dlg.SetStartOptions(m_options);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
