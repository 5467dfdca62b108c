#pragma once
// Reading the stored maps of music (song rows, catalogue documents, backend answers):
// a key holding null counts as absent, and a present value of the wrong kind is an
// error the caller decides about.

#include "models/music_track.h"

#include <QHash>
#include <QVariantMap>

#include <initializer_list>
#include <optional>

namespace qm::music {

inline bool isAbsent(const QVariant &value) { return !value.isValid() || value.isNull(); }

inline bool isTrue(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

// The first present key of the alternatives, as text; a present value of another kind
// throws MusicTrackFormatError. The keys are string literals (they are remembered by
// their address).
inline std::optional<QString> rowText(const QVariantMap &row, std::initializer_list<const char *> keys) {
    // Each key is made a text once per thread, not once per song read.
    thread_local QHash<const char *, QString> texts;
    for (const char *key : keys) {
        auto known = texts.constFind(key);
        if (known == texts.constEnd())
            known = texts.insert(key, QString::fromLatin1(key));
        const QVariant value = row.value(*known);
        if (isAbsent(value))
            continue;
        if (value.typeId() != QMetaType::QString)
            throw MusicTrackFormatError(std::string("\"") + key + "\" must be text");
        return value.toString();
    }
    return std::nullopt;
}

} // namespace qm::music
