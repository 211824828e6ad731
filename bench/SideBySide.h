#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

/** Times a measured operation and its natural floor in one interleaved run, taking turns to go first, so a noisy
    machine slows both alike, and prints both medians and their ratio. */
struct SideBySide
{
    const char* what;
    const char* floorName;
    int rounds = 15;

    static double secondsOf (const std::function<void()>& run)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    static double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    /** Returns the ratio of the medians, measured over floor. prepare, when given, runs untimed before each of
        them (to clear what the last one left, say). */
    double run (const std::function<void()>& measured, const std::function<void()>& floor,
                const std::function<void()>& prepare = {}) const
    {
        std::vector<double> ours, theirs;

        const auto timed = [&] (const std::function<void()>& operation, std::vector<double>& times)
        {
            if (prepare)
                prepare();

            times.push_back (secondsOf (operation));
        };

        for (int i = 0; i < rounds; ++i)
        {
            if (i % 2 == 0)
            {
                timed (floor, theirs);
                timed (measured, ours);
            }
            else
            {
                timed (measured, ours);
                timed (floor, theirs);
            }
        }

        const auto ratio = median (ours) / median (theirs);
        std::printf ("%-44s %10.3f ms   %-22s %10.3f ms   ratio %.2f\n", what, median (ours) * 1000.0, floorName,
                     median (theirs) * 1000.0, ratio);
        return ratio;
    }
};
