#pragma once
// The companion's lasting diagnostic file: "companion.log" in "logs" of the product
// folder, one line per event (local time, a blank, the message). Written by the
// desktop companion and the night shift; secrets never go in it.
//
// The file is found on the first line: the "logs" folder is made (owner-only) with
// its parents; when that fails the log switches itself off for the rest of the
// process and drops every later line. A file larger than kLimitBytes rolls over before
// the next line: companion.1.log is the previous file and companion.2.log the one
// before, the oldest dropped, so at most three files exist. Lines are appended on the
// UI thread in call order; nothing here fails its caller.

#include "foundation/diagnostics.h"

#include <QString>

#include <memory>
#include <optional>

namespace qm {

class CompanionLog {
public:
    static constexpr qint64 kLimitBytes = 1'048'576;
    static constexpr int kFiles = 3;

    // Appends one line; never fails.
    static void write(const QString &message);

    // "<log folder>/companion.log" (platform/log_folder.h).
    static QString defaultPath();
    // Whether the log switched itself off (its folder could not be made).
    static bool isOff();

    // Tests: forget the opened file and the off switch; a path replaces the default.
    static void resetForTests(std::optional<QString> path = std::nullopt);
};

} // namespace qm
