#pragma once
// Starting a program whose output and error output the caller reads from one pipe.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

namespace ZelSpawn
{

// Starts argv[0] (a path) with `environment`, its output and error output both written to one
// pipe; with `ownGroup` in a process group of its own, so that the caller can stop it together
// with every process it starts. Returns 0 with the child in `child` and the pipe's reading end in
// `output`, else the error number, with nothing started and nothing left open.
inline int StartReading(char* const argv[], char* const environment[], bool ownGroup, pid_t& child,
                        int& output)
{
    child = 0;
    output = -1;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup)
    {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv, environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0)
    {
        child = 0;
        close(pipeEnds[0]);
        return spawned;
    }
    output = pipeEnds[0];
    return 0;
}

} // namespace ZelSpawn
