// The application object: runs the main dialog, then ends the program.
#pragma once

#include "platform/Application.h"

class CQuellixApp : public CWinApp {
public:
    // Names the program to the desktop.
    CQuellixApp(int& argc, char** argv);

    // Runs the main dialog modally; returns false, so nothing runs after it.
    bool InitInstance() override;
};
