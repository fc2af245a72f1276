/*
 * Keeps one process-wide list of problems behind a mutex; each report is printed to standard error
 * and appended, All copies the list, and TakeAll empties it.
 */
#include "kernel/KsProblems.h"

#include <iostream>
#include <mutex>
#include <utility>

namespace
{

struct ProblemLog
{
    std::mutex mutex;
    std::vector<std::string> problems;
};

ProblemLog& Log()
{
    static ProblemLog log;
    return log;
}

} // namespace

namespace KsProblems
{

void Report(const std::string& problem)
{
    std::cerr << "kernel stand-in: " << problem << '\n';
    ProblemLog& log = Log();
    std::lock_guard lock(log.mutex);
    log.problems.push_back(problem);
}

std::vector<std::string> All()
{
    ProblemLog& log = Log();
    std::lock_guard lock(log.mutex);
    return log.problems;
}

std::vector<std::string> TakeAll()
{
    ProblemLog& log = Log();
    std::lock_guard lock(log.mutex);
    // The list is swapped for an empty one, so each problem is handed over once.
    return std::exchange(log.problems, {});
}

} // namespace KsProblems
