#include "sdl_video.h"

#include "held_keys.h"
#include "report.h"
#include "sdl_functions.h"

namespace standin
{
bool EnsureSdlVideo(const char* family, const char* call)
{
    if (!sdl::Load(family, call))
    {
        return false;
    }
    if (sdl::WasInit(SDL_INIT_VIDEO) != 0)
    {
        return true;
    }
    // Closing the last window is a close request for the system to handle, not a quit.
    sdl::SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (sdl::InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        Report(family, call, sdl::GetError());
        return false;
    }
    HeldKeys::Start();
    return true;
}

bool SdlVideoStarted()
{
    return sdl::Loaded() && sdl::WasInit(SDL_INIT_VIDEO) != 0;
}
} // namespace standin
