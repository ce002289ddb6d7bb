// The application object: runs the main dialog, then ends the program.
#pragma once

#include "platform/Application.h"

class CQuellixApp : public CWinApp {
public:
    CQuellixApp(int& argc, char** argv) : CWinApp(argc, argv) {}

    // Runs the main dialog modally; returns false, so nothing runs after it.
    bool InitInstance() override;
};
