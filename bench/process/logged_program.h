// A program launched as a user would start it, with the frame log as its audit library: the
// moment of its exec and a record of each frame it presents.
#pragma once

#include "frame_record.h"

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
    // Per frame over spanMs, starting skipMs after the first frame: the mean wall time and
    // processor time of the presenting thread in milliseconds, and the median count of OpenGL
    // calls. False when the program stops presenting.
    struct FrameFigures
    {
        double wallMs = 0.0;
        double cpuMs = 0.0;
        double glCalls = 0.0;
    };
    bool Frames(int skipMs, int spanMs, FrameFigures& figures);
    // SIGTERM, then SIGKILL if it has not ended within a few seconds.
    void Stop();
    // The program's process, or -1 when none runs.
    pid_t Pid() const { return pid; }

  private:
    bool NextRecord(FrameRecord& record, int patienceMs);

    pid_t pid = -1;
    int log = -1;
    int64_t launched = 0;
    FrameRecord first{-1, 0, 0};
};
