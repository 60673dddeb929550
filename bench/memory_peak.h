#pragma once

#include <malloc.h>

#include <QFile>

namespace orvel {

// A line of /proc/self/status ("VmRSS", "VmHWM") in MiB.
inline double StatusMiB(const char* key) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key) + 1).trimmed().split(' ')[0].toDouble() / 1024;
    }
    return -1;
}

// Starts the peak-memory mark afresh from what the process holds now.
inline double ResetPeakMemory() {
    malloc_trim(0);  // memory freed before goes back first
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly)) file.write("5");
    return StatusMiB("VmRSS");
}

}  // namespace orvel
