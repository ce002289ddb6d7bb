#include "platform/Application.h"

#include "platform/QtMessageBox.h"

CWinApp::CWinApp(int& argc, char** argv)
    : m_application(std::make_unique<QApplication>(argc, argv)) {
    QApplication::setApplicationName(QStringLiteral("Quellix"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quellix"));
    // Matches the desktop launcher, so that Wayland compositors find its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Quellix"));
    quellix::InstallToolkitMessageBox();
}

CWinApp::~CWinApp() = default;

// The toolkit needs no further initialisation: its widgets are always
// available and themed.
bool CWinApp::InitInstance() { return true; }
