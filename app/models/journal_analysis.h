#pragma once
// Analysis: one journal entry with its analysis, held in memory by the home
// controller and the journal store.
//
// fromJson reads an entry map in both key spellings where both occur; toJson writes
// the fixed key set of the entry record (snake-case spellings). Keys outside that
// set are not carried.

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm {

// An entry map that cannot be read: a text key holding another kind of value, a list
// key holding something else, or an unreadable "date".
class AnalysisFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class Analysis {
public:
    // The record's keys in the order they are written.
    static const QStringList &keys();

    std::optional<QString> id;
    std::optional<QDateTime> date;
    std::optional<QString> avatarId;
    std::optional<QString> avatarName;
    std::optional<QString> publicId;
    std::optional<QString> title;
    std::optional<QString> source;
    bool isHidden = false;
    bool isError = false;
    bool isPublished = false;
    bool isEdited = false;
    std::optional<QDateTime> editedAt;

    // Throws AnalysisFormatError.
    static Analysis fromJson(const QVariantMap &map);
    QVariantMap toJson() const;

    // Any other field of the record by its written key (null when unset).
    QVariant field(const QString &key) const { return m_other.value(key); }
    void setField(const QString &key, const QVariant &value) { m_other.insert(key, value); }

private:
    QVariantMap m_other;
};

} // namespace qm
