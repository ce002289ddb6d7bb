#include "platform/Application.h"

#include "platform/QtMessageBox.h"
#include "seams/LeakCheck.h"

namespace {

std::unique_ptr<QApplication> StartToolkit(int& argc, char** argv) {
    const quellix::SystemAllocationScope systemAllocations;
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

CWinApp::CWinApp(int& argc, char** argv) : m_application(StartToolkit(argc, argv)) {
    quellix::InstallToolkitMessageBox();
}

CWinApp::~CWinApp() = default;

// The toolkit needs no further initialisation: its widgets are always
// available and themed.
bool CWinApp::InitInstance() { return true; }
