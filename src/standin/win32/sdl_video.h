// SDL2's video subsystem, started once on first use by whichever stand-in call needs it.
#pragma once

namespace standin
{
bool EnsureSdlVideo(const char* family, const char* call);
// Whether the video subsystem runs, without starting it.
bool SdlVideoStarted();
} // namespace standin
