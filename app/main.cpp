// Quellix: a picture shown through an OpenGL view, its pixels displaced by noise.
#include "app/CQuellixApp.h"
#include "render/CGLContext.h"

int main(int argc, char* argv[]) {
    CGLContext::PrepareProcess();
    CQuellixApp app(argc, argv);
    app.InitInstance();
    return 0;
}
