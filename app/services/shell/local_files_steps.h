#pragma once
// The inner steps of the files tool, shared by its source files: argument readers, the
// actions that only look and the actions that change files. They run on a worker
// thread and raise the tool's refusals.

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

class Where;

namespace files {

// A text argument; empty when missing; a raised argument error when it is not text.
QString textArg(const QVariantMap &args, const QString &key);
// A number argument truncated to an integer; none when missing.
std::optional<qint64> numberArg(const QVariantMap &args, const QString &key);
// Only the JSON value true counts.
bool trueArg(const QVariantMap &args, const QString &key);
QString modifiedText(const QFileInfo &info);
// Bytes as megabytes with one decimal.
QString megabytes(qint64 bytes);
bool looksBinary(const QByteArray &head);
QByteArray readWhole(const QString &path);
QString fileName(const QString &path);
// The agent's folder resolver for this computer (home and product folder).
Where whereOf();

QVariantMap readFile(const QVariantMap &args);
QVariantMap listFolder(const QVariantMap &args);
QVariantMap searchFiles(const QVariantMap &args);
QVariantMap info(const QVariantMap &args);

QVariantMap makeFolder(const QVariantMap &args);
QVariantMap writeFile(const QVariantMap &args);
QVariantMap editFile(const QVariantMap &args);
QVariantMap copyOrMove(const QVariantMap &args, bool move);
QVariantMap deleteEntry(const QVariantMap &args, bool madeHere);

} // namespace files

// One call's work on the worker, with what only the UI thread knows.
struct Steps {
    bool madeHere = false; // the agent made the call's path in this conversation
    QVariantMap run(const QString &action, const QVariantMap &args) const;
};

} // namespace qm
