#include "sdl_video.h"

#include "report.h"

#include <SDL.h>

namespace standin
{
bool EnsureSdlVideo(const char* family, const char* call)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
    {
        return true;
    }
    // Closing the last window is a close request for the system to handle, not a quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        Report(family, call, SDL_GetError());
        return false;
    }
    return true;
}
} // namespace standin
