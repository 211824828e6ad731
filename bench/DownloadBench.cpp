// The download task side by side with the curl command: the same files from the same local HTTPS server, in one
// interleaved run. Usage: vorlan_download_bench LARGE_URL SMALL_URL SCRATCH_FOLDER [ROUNDS]

#include "SideBySide.h"
#include "catalogue/DownloadTask.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vorlan;

namespace
{
double cpuSeconds (const rusage& usage)
{
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec +
           ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) / 1e6;
}

/** Runs curl to fetch url into target; returns the CPU seconds it used. */
double curlFetch (const std::string& url, const std::string& target)
{
    const auto pid = fork();

    if (pid == 0)
    {
        execlp ("curl", "curl", "-s", "-f", "-o", target.c_str(), url.c_str(), (char*) nullptr);
        _exit (127);
    }

    int status = 0;
    rusage usage {};
    wait4 (pid, &status, 0, &usage);

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        std::fprintf (stderr, "curl failed on %s\n", url.c_str());
        std::exit (1);
    }

    return cpuSeconds (usage);
}

/** CPU seconds of this process and of the children it has reaped. */
double cpuSecondsSoFar()
{
    rusage self {}, children {};
    getrusage (RUSAGE_SELF, &self);
    getrusage (RUSAGE_CHILDREN, &children);
    return cpuSeconds (self) + cpuSeconds (children);
}

/** Fetches url with the download task; returns the CPU seconds it used, here and in the fetch tool (which the task
    has reaped once it has finished). */
double taskFetch (const std::string& url, const juce::File& target)
{
    const auto before = cpuSecondsSoFar();
    const auto task = DownloadTask::start (juce::URL (url), target);

    if (task == nullptr)
        return 0;

    task->waitUntilFinished();
    const auto after = cpuSecondsSoFar();

    if (task->hadError() || task->statusCode() != 200)
    {
        std::fprintf (stderr, "the download task failed on %s: status %d %s\n", url.c_str(), task->statusCode(),
                      task->errorText().toRawUTF8());
        std::exit (1);
    }

    return after - before;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s LARGE_URL SMALL_URL SCRATCH_FOLDER [ROUNDS]\n", argv[0]);
        return 2;
    }

    const std::string large = argv[1], small = argv[2];
    const juce::File scratch (argv[3]);
    const auto rounds = argc > 4 ? std::atoi (argv[4]) : 5;
    const auto target = scratch.getChildFile ("download.bin");
    const auto curlTarget = scratch.getChildFile ("curl.bin").getFullPathName().toStdString();

    double taskCpu = 0, curlCpu = 0;
    const auto largeRatio = SideBySide { "large file, wall time", "curl -o", rounds }.run (
        [&]
        {
            taskCpu += taskFetch (large, target);
            target.deleteFile();
        },
        [&]
        {
            curlCpu += curlFetch (large, curlTarget);
            std::remove (curlTarget.c_str());
        });

    std::printf ("%-44s throughput %.2fx curl; CPU %.2fx curl's (%.3f s against %.3f s per run)\n", "large file",
                 1.0 / largeRatio, taskCpu / curlCpu, taskCpu / rounds, curlCpu / rounds);

    SideBySide { "1 KB fetch, wall time", "curl -o", rounds * 6 }.run (
        [&]
        {
            taskFetch (small, target);
            target.deleteFile();
        },
        [&]
        {
            curlFetch (small, curlTarget);
            std::remove (curlTarget.c_str());
        });

    return 0;
}
