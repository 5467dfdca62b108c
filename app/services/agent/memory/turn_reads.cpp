#include "services/agent/memory/turn_reads.h"
#include "models/agent/search_agent_stream_readers.h"

#include "services/agent/memory/agent_memory.h"
#include "services/agent/tools/tool_names.h"

#include <QFileInfo>

namespace qm {

namespace {

using events::isFalse;
using events::isTrue;

QString pathOf(const QVariantMap &arguments) {
    return textForm(arguments.value(QStringLiteral("path")), memory::kTranscriptDecimals);
}

} // namespace

ReadsOfThisTurn::ReadsOfThisTurn() : ReadsOfThisTurn(&ReadsOfThisTurn::sizeAndTime) {}

ReadsOfThisTurn::ReadsOfThisTurn(StampFunction stamp) : m_stamp(std::move(stamp)) {}

QString ReadsOfThisTurn::sizeAndTime(const QString &path) {
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return {};
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return {};
    return QString::number(info.size()) + QLatin1Char('|') + QString::number(modified.toMSecsSinceEpoch());
}

void ReadsOfThisTurn::noteRead(const QString &toolName, const QVariantMap &arguments, const QVariantMap &result) {
    if (toolName != tools::kRead)
        return;
    if (isFalse(result.value(QStringLiteral("success"))) || isFalse(result.value(QStringLiteral("ok"))))
        return;
    if (isTrue(result.value(QStringLiteral("already_read"))))
        return;
    m_stamps.insert(readKey(arguments), m_stamp(pathOf(arguments)));
}

std::optional<QVariantMap> ReadsOfThisTurn::answerFromNote(const QString &toolName,
                                                           const QVariantMap &arguments) const {
    if (toolName != tools::kRead)
        return std::nullopt;
    const QString key = readKey(arguments);
    const auto note = m_notes.constFind(key);
    if (note == m_notes.constEnd())
        return std::nullopt;
    const QString recorded = m_stamps.value(key);
    if (recorded.isEmpty())
        return std::nullopt;
    if (recorded != m_stamp(pathOf(arguments)))
        return std::nullopt;
    return QVariantMap{{QStringLiteral("success"), true},
                       {QStringLiteral("already_read"), true},
                       {QStringLiteral("path"), pathOf(arguments)},
                       {QStringLiteral("note"), *note},
                       {QStringLiteral("message"), QString::fromUtf8(kNotReadAgainMessage)}};
}

void ReadsOfThisTurn::folded(const QHash<QString, QString> &notes) {
    for (auto it = notes.constBegin(); it != notes.constEnd(); ++it)
        m_notes.insert(it.key(), it.value());
}

} // namespace qm
