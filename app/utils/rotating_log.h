#pragma once
// An append-only diagnostic file that rolls over by size, keeping a fixed number of
// files: before a line is appended, a file larger than the limit becomes generation 1,
// generation 1 becomes 2 and so on, the oldest being dropped. Each line is the local
// time (ISO-8601 with milliseconds, no zone), one blank, the message and a line feed.
//
// The file lives in the product folder (owner-only). Nothing here ever fails its
// caller: a folder that cannot be made, a file that cannot be opened or renamed only
// loses the line. The tap log and the companion log are the two users.

#include <QString>

#include <functional>

namespace qm {

class RotatingLog {
public:
    struct Options {
        QString path;
        qint64 limitBytes = 0;
        // The files kept in all: the log itself and its older generations.
        int files = 3;
        // The path of generation n (n >= 1).
        std::function<QString(const QString &path, int generation)> generationPath;
        // Create the file's folder when it is missing (else a missing folder drops lines).
        bool createFolder = true;
    };

    explicit RotatingLog(Options options);

    const QString &path() const { return m_options.path; }
    QString generationPath(int generation) const;

    // Appends one line; false when it could not be written.
    bool append(const QString &message);

    // "<path>.<n>".
    static QString suffixedGeneration(const QString &path, int generation);
    // "<path without .log>.<n>.log".
    static QString numberedBeforeExtension(const QString &path, int generation);

private:
    void rotate();

    Options m_options;
};

} // namespace qm
