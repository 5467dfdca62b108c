#pragma once
// The small shared parts of the agent's faces: which editor a conversation came
// from (its surface) with that editor's tint and name, the size of the badge that
// marks it on a face, and whose face a conversation's agent shows.
//
// Surfaces are matched trimmed and lower-cased: "board", "image", "music", "video"
// and "studio" (the video editor) are editors; every other surface has no badge.
// An object agent (video, music, board, image) shows the primary agent's face, so
// those conversations carry the person's own agent's face.

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

struct AgentProfile;

class AgentSurfaceBadge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The editor's tint, none for a surface without a badge.
    static std::optional<QColor> tintFor(const QString &surface);
    // "Board editor", "Image editor", "Music editor", "Video editor", or empty.
    static QString labelFor(const QString &surface);
    // The badge's diameter on a face: 0.42 of the face, kept between 11 and 18.
    static double badgeSizeFor(double faceSize);

    // For QML: the tint as "#rrggbb", empty when none.
    Q_INVOKABLE QString tint(const QString &surface) const;
    Q_INVOKABLE QString label(const QString &surface) const { return labelFor(surface); }
    Q_INVOKABLE double badgeSize(double faceSize) const { return badgeSizeFor(faceSize); }
    Q_INVOKABLE bool hasBadge(const QString &surface) const { return tintFor(surface).has_value(); }
};

// Whose face a profile shows: the primary agent's for an object agent, else its own.
// None stays none.
std::optional<AgentProfile> faceProfileOf(const std::optional<AgentProfile> &agent);

// The face of a conversation's agent for QML (AgentFaces.faceOf(agentId)):
// {"known": an agent was found, "imageUrl": its picture link or empty, "name"}. An
// empty id gives the primary agent (once the registry knows it); an id that matches
// no agent gives "known" false.
class AgentFaces : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Changes whenever the registry's agents change, so bindings read again.
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    explicit AgentFaces(QObject *parent = nullptr);
    int revision() const { return m_revision; }
    Q_INVOKABLE QVariantMap faceOf(const QString &agentId) const;
    // The face of a profile map given by a view-model ({"imageUrl", "kind"}): the
    // primary agent's for an object agent.
    static QVariantMap faceMapOf(const std::optional<AgentProfile> &agent);

Q_SIGNALS:
    void changed();

private:
    int m_revision = 0;
};

} // namespace qm
