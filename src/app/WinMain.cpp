/*
 * Creates, runs and destroys the application object; Destroy also follows a failed Create, to
 * release what was built.
 */
#include "AppShell.h"

#include <new>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    AppShell* app = new (std::nothrow) AppShell;
    if (app == nullptr)
    {
        return 0;
    }
    if (app->Create())
    {
        app->Run();
    }
    app->Destroy();
    delete app;
    return 0;
}
