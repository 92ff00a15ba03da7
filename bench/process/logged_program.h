// A program launched as a user would start it, with the swap log as its audit library: the
// moment of its exec and the stamps of the frames it presents.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

class LoggedProgram
{
  public:
    LoggedProgram() = default;
    ~LoggedProgram();
    LoggedProgram(const LoggedProgram&) = delete;
    LoggedProgram& operator=(const LoggedProgram&) = delete;

    bool Launch(const std::string& path, const std::string& workingDirectory);
    // Milliseconds from the exec to the return of the first SDL_GL_SwapWindow; negative when no
    // frame comes within the patience.
    double FirstFrameMs(int patienceMs);
    // Frames presented per second over spanMs, starting skipMs after the first frame; negative
    // when the program stops presenting.
    double FramesPerSecond(int skipMs, int spanMs);
    // SIGTERM, then SIGKILL if it has not ended within a few seconds.
    void Stop();

  private:
    bool NextStamp(int64_t& stamp, int patienceMs);

    pid_t pid = -1;
    int log = -1;
    int64_t launched = 0;
    int64_t first = -1;
};
