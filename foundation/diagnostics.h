#pragma once
// Diagnostics, in three outputs:
//  - print():  plain printing to standard output; always on (error hooks, start-up errors).
//  - debug():  debug printing; switched off at start, so normal runs stay quiet.
//  - devLog(): the developer log, a named channel shown only when QT_LOGGING_RULES
//              enables "quillmere.dev.<channel>.debug" (the debugger's view).
// Log lines carry a bracketed area tag: tagged("tray", "...") gives "[tray] ...".
// DiagnosticFile is the one append-only log file type (startup.log, the companion log ...).

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace qm::log {

// "[tag] message".
QString tagged(const QString &tag, const QString &message);

// Plain printing (stays on).
void print(const QString &line);
// Debug printing (off unless setDebugEnabled(true)).
void debug(const QString &line);
void debug(const QString &tag, const QString &message);
bool debugEnabled();
void setDebugEnabled(bool on);
// Developer log on the channel "quillmere.dev.<channel>".
void devLog(const QString &channel, const QString &message);

// Where print() and debug() lines go; standard output unless a test captures them.
using Sink = std::function<void(const QString &line)>;
void setPrintSink(Sink sink);

// Hook for exceptions that escape detached asynchronous work. The default prints
// "[UNCAUGHT ASYNC] " followed by the error's message.
using UncaughtHandler = std::function<void(std::exception_ptr error)>;
void setUncaughtHandler(UncaughtHandler handler);
void reportUncaught(std::exception_ptr error);
// The message of an exception_ptr ("unknown error" for non-standard exceptions).
QString describe(std::exception_ptr error);
// The exception being handled, described the same way (inside a catch block).
inline QString describeCurrent() { return describe(std::current_exception()); }

} // namespace qm::log

namespace qm {

// The one append-only log file type: one line per event beginning with the time. Each
// owner picks the time form, the separator and what happens at the size limit. Nothing
// here ever fails its owner: a folder that cannot be made, a file that cannot be opened
// or renamed only loses the line.
class DiagnosticFile {
public:
    enum class Overflow {
        None,     // no limit
        RollOver, // the file becomes generation 1, generation 1 becomes 2 and so on
                  // (the oldest kept one is dropped), and a new file starts
        Empty,    // truncate and start afresh
    };
    enum class TimeForm {
        LocalIso, // local time, ISO-8601 with milliseconds, no zone
        UtcIso,   // UTC, ISO-8601 with milliseconds and "Z"
    };
    enum class LimitCheck {
        LineWouldPass, // the line that would take the file past the limit starts afresh
        AlreadyPast,   // a file already past the limit starts afresh before the next line
    };

    struct Options {
        qint64 limitBytes = 0;
        Overflow overflow = Overflow::None;
        TimeForm time = TimeForm::UtcIso;
        QString separator = QStringLiteral(" ");
        LimitCheck check = LimitCheck::LineWouldPass;
        // RollOver: the files kept in all, the log itself and its older generations.
        int files = 2;
        // RollOver: the path of generation n (n >= 1); "<path>.<n>" when empty.
        std::function<QString(const QString &path, int generation)> generationPath;
        // Whether a missing folder is made (else the line is lost).
        bool makeFolder = true;
        // Makes the file when it is missing (an owner-only file, say); else it is made
        // with the usual permissions.
        std::function<bool(const QString &path)> makeFile;
    };

    DiagnosticFile(QString path, Options options);

    const QString &path() const { return m_path; }
    QString generationPath(int generation) const;

    // Appends "<time><separator><message>\n". Returns whether the line was written.
    bool append(const QString &message);

    // The time text for a moment, as this file writes it.
    QString timeText(const QDateTime &when) const;

    // "<path>.<n>".
    static QString suffixedGeneration(const QString &path, int generation);
    // "<path without .log>.<n>.log".
    static QString numberedBeforeExtension(const QString &path, int generation);

private:
    void rollOver();

    QString m_path;
    Options m_options;
};

} // namespace qm
