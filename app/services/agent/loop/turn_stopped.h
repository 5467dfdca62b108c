#pragma once
// The words and the marker line of a stopped turn, and what kind of thing a
// stopped turn was still making.

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

// A tool started during a turn: its name and input (none when it had none).
using StartedTool = QPair<QString, std::optional<QVariantMap>>;

class TurnStopped {
public:
    static QString word();
    static QString stoppingWord();
    static QString stopFailedWord();
    static QString releasedStepWords();

    // The marker line: the plain one ("_Stopped._"), or the arriving one naming thing.
    static QString marker(const std::optional<QString> &thing = std::nullopt);
    static bool endsWithMarker(const QString &reply);

    // "video", "music", "picture" or "work".
    static QString madeThing(const QString &toolName, const std::optional<QVariantMap> &input);
    // The thing of the first started tool that is a paid generation; none otherwise.
    static std::optional<QString> stillArrivingOf(const QList<StartedTool> &started);
};

} // namespace qm
