#pragma once

#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

// Timing and printing for brelvo-bench: one line per figure, "name: value".
namespace BenchUtil {

// The median of figures taken one by one; 0 when there are none.
inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype mid = values.size() / 2;
    return values.size() % 2 ? values.at(mid) : (values.at(mid - 1) + values.at(mid)) / 2;
}

// Runs the function `runs` times and gives the median in milliseconds.
template <typename F>
double medianMs(int runs, F&& run)
{
    QList<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < std::max(1, runs); ++i) {
        timer.start();
        run();
        ms << timer.nsecsElapsed() / 1e6;
    }
    return median(ms);
}

inline void print(const char* name, double value, int decimals = 1)
{
    std::printf("%s: %.*f\n", name, decimals, value);
    std::fflush(stdout);
}

// Progress and notes go to stderr, so stdout holds the figures alone.
inline void note(const QString& text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

// Peak resident memory of this process so far; -1 where unknown.
inline double peakMemoryMb()
{
#ifdef Q_OS_UNIX
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
#ifdef Q_OS_MACOS
        return usage.ru_maxrss / (1024.0 * 1024.0); // bytes
#else
        return usage.ru_maxrss / 1024.0; // kilobytes
#endif
    }
#endif
    return -1;
}

} // namespace BenchUtil
