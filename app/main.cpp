// Quellix: a picture shown through an OpenGL view, its pixels displaced by noise.
#include <cstdio>
#include <cstdlib>

#include "app/BatchRender.h"
#include "app/CQuellixApp.h"
#include "app/CommandLine.h"
#include "render/CGLContext.h"

int main(int argc, char* argv[]) {
    using Action = quellix::Invocation::Action;
    const quellix::Invocation invocation = quellix::ParseCommandLine(argc, argv);
    switch (invocation.action) {
        case Action::ShowHelp:
        case Action::ShowVersion:
            std::fputs(invocation.text.c_str(), stdout);
            return EXIT_SUCCESS;
        case Action::UsageError:
            std::fputs(invocation.text.c_str(), stderr);
            return quellix::kUsageErrorStatus;
        case Action::RenderFiles:
            return quellix::RenderFiles(invocation.render);
        case Action::OpenWindow:
            break;
    }
    CGLContext::PrepareProcess();
    CQuellixApp app(argc, argv, invocation.window);
    app.InitInstance();
    return 0;
}
