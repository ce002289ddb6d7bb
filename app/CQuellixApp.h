// The application object: runs the main dialog, then ends the program.
#pragma once

#include "app/StartOptions.h"
#include "platform/Application.h"

class CQuellixApp : public CWinApp {
public:
    // Names the program to the desktop; `options` are the main dialog's.
    CQuellixApp(int& argc, char** argv, quellix::WindowOptions options = {});

    // Runs the main dialog modally; returns false, so nothing runs after it.
    bool InitInstance() override;

private:
    quellix::WindowOptions m_options;
};
