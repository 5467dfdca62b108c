#pragma once
// The reads of one run of the agent loop. When compaction folds a file read into a
// "Read earlier" note, the file's contents leave the transcript; an agent that needs
// them tends to read the whole file again. This register remembers the stamp (size
// and modification time) of every file read in the run and the notes compaction made
// of the folded reads, so that exactly the same read of an unchanged file is answered
// from its note instead of running the read tool again.

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qm {

class ReadsOfThisTurn {
public:
    using StampFunction = std::function<QString(const QString &path)>;

    static constexpr const char *kNotReadAgainMessage =
        "Not read again: you read this earlier in this turn and the file has not changed since. What was kept of it is "
        "in \"note\". If you need more, read only the part you need (offset and max_lines) or search it, and write "
        "down what you need from it before you read anything else.";

    ReadsOfThisTurn();
    explicit ReadsOfThisTurn(StampFunction stamp);

    // Records a successful fresh "read" after the tool ran.
    void noteRead(const QString &toolName, const QVariantMap &arguments, const QVariantMap &result);
    // The answer for a "read" whose folded note still holds for an unchanged file;
    // none when the tool must run.
    std::optional<QVariantMap> answerFromNote(const QString &toolName, const QVariantMap &arguments) const;
    // Takes the read notes of a compaction (a key already noted takes the new line).
    void folded(const QHash<QString, QString> &notes);

    // "<length in bytes>|<modification time in ms since the epoch>"; empty when the
    // file cannot be examined.
    static QString sizeAndTime(const QString &path);

    const QHash<QString, QString> &stamps() const { return m_stamps; }
    const QHash<QString, QString> &notes() const { return m_notes; }

private:
    StampFunction m_stamp;
    QHash<QString, QString> m_stamps;
    QHash<QString, QString> m_notes;
};

} // namespace qm
