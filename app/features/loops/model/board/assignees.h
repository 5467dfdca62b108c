#pragma once
// Who a card can be assigned to: the person ("Me", id "__me__"), one of the person's
// agents, one of the four built-in object agents (video, music, image, board) or one of
// the person's avatars. A card whose "assignee" is missing, blank or "__me__" belongs to
// the person.
//
// `AssigneeDirectory` is the one place that knows them: it lists them for the assign
// menu and the who-filter, resolves any assignee id (or a unique avatar name) to one
// `Assignee`, makes ids comparable (`canonicalId`), names them (`nameFor`) and keeps the
// picture that stands for "Me". It follows the sign-in state, the agent registry and
// the person's user document.
//
// `ActivityAssignment` gives the stored fields a card gets when it is assigned, or saved
// from the editor with an assignee, and refuses what the card's state forbids.

#include "features/loops/model/board/board_filter.h"
#include "features/loops/model/loop.h"
#include "features/loops/model/time/loop_time.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class UserDocWatch;

enum class AssigneeKind { me, agent, objectAgent, avatar };

struct Assignee {
    static constexpr const char *kMeId = "__me__";

    QString id; // as stored in a card's "assignee"
    QString name;
    std::optional<QString> imageUrl;
    AssigneeKind kind = AssigneeKind::me;

    bool operator==(const Assignee &) const = default;

    // The person: "__me__", "Me", no picture.
    static Assignee me();
    // "video" (Video agent), "music", "image", "board", in that order; no pictures.
    static const QList<Assignee> &objectAgents();

    // The glyph shown when there is no picture: "movie", "music_note", "image" or
    // "dashboard" for the object agents; "person" for the person, "smart_toy" for an
    // agent, "theater_comedy" for an avatar, "auto_awesome" for another object agent.
    QString fallbackIcon() const;
};

class AssigneeDirectory : public QObject {
    Q_OBJECT

public:
    AssigneeDirectory();
    ~AssigneeDirectory() override;

    // The registered directory; created and registered permanently on first use.
    static AssigneeDirectory &to();
    // Whether a directory is registered (parts that only want one when it exists fall
    // back to `canonicalAgentId` otherwise).
    static bool isRegistered();

    // The person, then `agents`, then `avatars`.
    QList<Assignee> everyone() const;
    // The person's agents in the agent registry's order; an agent whose id is the
    // person's account id, and one that stands for an object agent ("video",
    // "Studio"...), are left out.
    QList<Assignee> agents() const;
    // The person's avatars in the order the store gave them.
    const QList<Assignee> &avatars() const { return m_avatars; }
    bool loaded() const { return m_loaded; }
    // The picture that stands for "Me"; empty when none.
    const QString &mePhoto() const { return m_mePhoto; }
    // The signed-in account's id; empty when signed out.
    const QString &myId() const { return m_myId; }

    // The assignee of an id: `resolveEntity` over everyone and the object agents.
    std::optional<Assignee> find(const QString &id) const;
    // Empty, "__me__" or the account's id: the person. Otherwise the candidate whose id
    // matches the canonical agent id without regard to case, else the one avatar whose
    // trimmed name matches it (none when several do). Candidates with the account's id
    // never match.
    static std::optional<Assignee> resolveEntity(const QString &rawId, const QList<Assignee> &candidates,
                                                 const QString &myId);
    // Each id resolved as by `find`, keeping those of the given kinds, each assignee
    // once, in the order of first appearance.
    QList<Assignee> resolveMany(const QStringList &ids, const QSet<AssigneeKind> &kinds) const;
    // The id trimmed; "studio" in any case reads "video".
    static QString canonicalAgentId(const QString &id);
    // How a snapshot compares assignee ids and tells avatars: through the registered
    // directory, else by the static rule and with no avatar test.
    static CanonicalIdOf registeredCanonicalId();
    static IsAvatarId registeredAvatarTest();
    // The id of what `find` gives, else the canonical agent id: two assignee ids mean the
    // same assignee exactly when their canonical ids are equal ("__me__" for the person).
    QString canonicalId(const QString &id) const;
    // "Me" for an empty id; the name of what `find` gives; "Agent unavailable" when the
    // id resolves to nobody.
    QString nameFor(const QString &id) const;

    // The own avatar's picture when it is not blank, else the current avatar's, trimmed.
    static QString chooseMePhoto(const QString &currentAvatarPhoto, const QString &ownAvatarPhoto);
    // The first non-blank text of "imageUrl", "image_url", "photoUrl", "profileImage",
    // "avatarUrl", trimmed.
    static std::optional<QString> firstPictureAddress(const QVariantMap &document);

    // Loads the avatars of the signed-in account from users/{uid}/avatars, unless they
    // are loaded or loading already. A failed load leaves the list as it was and lets
    // the next call try again.
    QCoro::Task<void> loadAvatars();

Q_SIGNALS:
    // Any of everyone, the avatars, loaded or the "Me" picture changed.
    void changed();

private:
    void onSignIn(const QString &uid);
    void onUserDocument(const QVariantMap &data);
    void setMePhoto();

    QString m_myId;
    QString m_loadedFor;
    QString m_ownAvatarPhoto;
    QString m_currentAvatarPhoto;
    QString m_mePhoto;
    QList<Assignee> m_avatars;
    bool m_loaded = false;
    std::unique_ptr<UserDocWatch> m_userDoc;
    QMetaObject::Connection m_authConnection;
    QMetaObject::Connection m_agentsConnection;
};

// The outcome of an assignment: the stored fields to write, or why it is refused.
struct AssignmentFields {
    QVariantMap fields;
    QString refusal; // empty when the fields may be written

    bool refused() const { return !refusal.isEmpty(); }
};

class ActivityAssignment {
public:
    // The fields a card gets when assigned to `assigneeId` with an agent task (or none):
    // "assignee" (null when empty), "agent_task" (null when none), "updated_at"; with
    // an agent task a card that is not scheduled for later is queued at once ("state"
    // committed, "next_fire_at" null, a new queued "run"); otherwise a queued run is
    // removed ("run" null). Refused for a filed, finished or dropped card, a card whose
    // work has started, a request, and an agent task without an agent or a title.
    static AssignmentFields fields(const Loop &card, const QString &assigneeId,
                                   const std::optional<QVariantMap> &agentTask, const LoopTime &now);
    // The editor's changes (stored fields) plus the assignment fields of the card as it
    // will be after them. Refused as `fields` refuses the changed card, and when the
    // changes leave a document that is no card.
    static AssignmentFields editFields(const Loop &card, const QVariantMap &changes, const QString &assigneeId,
                                       const std::optional<QVariantMap> &agentTask, const LoopTime &now);
};

} // namespace qm
