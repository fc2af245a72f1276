#pragma once
// Work the framework gives the user-interface thread whenever it falls idle: every living idle
// chore is run once each time the thread has pumped its queue empty. A chore lives on the
// user-interface thread and is registered from its construction to its destruction; it may end
// itself or another chore from inside its run.
class UxIdleChore
{
public:
    UxIdleChore();
    virtual ~UxIdleChore();
    UxIdleChore(const UxIdleChore&) = delete;
    UxIdleChore& operator=(const UxIdleChore&) = delete;

    virtual void OnIdle() = 0;
};

// Runs each living idle chore once, oldest first; answers how many ran.
unsigned UxRunIdleChores();
// The living idle chores. Asked first, it also makes the framework's list of chores older than
// whatever asked, so that the list outlives the statics whose destruction ends chores.
unsigned UxIdleChoreCount();
