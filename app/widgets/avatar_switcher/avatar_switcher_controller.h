#pragma once
// What the avatar switcher tile and the avatar picker sheet show, kept current from
// the avatar services while the view is active.

#include "services/avatar/avatar_option.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace qm {

class AvatarListWatch;
class CurrentAvatarIdWatch;
class UserDocWatch;

// The two reads of the current avatar map on the user document.
class CurrentProfileFeed {
public:
    // A copy of the "currentAvatar" map, or none when it is missing or not a map.
    static std::optional<QVariantMap> currentAvatarOf(const QVariantMap &userDoc);
    // From the latest user document already received, or none.
    static std::optional<QVariantMap> knownSelected();
    // One value per user document snapshot (connect to UserDocWatch::snapshot and
    // pass the data through currentAvatarOf).
    static std::unique_ptr<UserDocWatch> watchSelected();
};

// The avatars whose lower-cased name holds the trimmed, lower-cased query, in the
// list's order (all of them for a blank query).
QList<AvatarOption> filterAvatarOptions(const QList<AvatarOption> &avatars, const QString &query);
// The line shown when the filtered list is empty.
QString avatarPickerEmptyText(int totalCount, const QString &query);

class AvatarSwitcherController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Following the services only while active.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int avatarCount READ avatarCount NOTIFY changed)
    // Whether the tile takes space (the row or its invisible placeholder).
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // The current avatar is not known yet: an invisible row of the same size holds the place.
    Q_PROPERTY(bool holding READ holding NOTIFY changed)
    // id, name, imageUrl, description of the current avatar (name " " while holding).
    Q_PROPERTY(QVariantMap current READ current NOTIFY changed)
    Q_PROPERTY(int otherCount READ otherCount NOTIFY changed)

public:
    explicit AvatarSwitcherController(QObject *parent = nullptr);
    ~AvatarSwitcherController() override;

    bool active() const { return m_active; }
    void setActive(bool active);
    int avatarCount() const;
    bool shown() const;
    bool holding() const;
    QVariantMap current() const;
    int otherCount() const { return std::max(0, avatarCount() - 1); }

Q_SIGNALS:
    void activeChanged();
    void changed();

private:
    QString selectedId() const;

    bool m_active = false;
    int m_knownCount = 0;
    std::optional<int> m_listCount;
    std::optional<QVariantMap> m_selected;
    bool m_selectedWaiting = true;
    std::unique_ptr<AvatarListWatch> m_avatars;
    std::unique_ptr<UserDocWatch> m_userDoc;
};

class AvatarPickerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY listChanged)
    Q_PROPERTY(bool showSearch READ showSearch NOTIFY listChanged)
    // The rows to show: maps of id, name, imageUrl, description.
    Q_PROPERTY(QVariantList visibleAvatars READ visibleAvatars NOTIFY listChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY listChanged)
    Q_PROPERTY(QString currentId READ currentId NOTIFY currentIdChanged)
    // The avatar being switched to; empty when idle.
    Q_PROPERTY(QString switchingId READ switchingId NOTIFY switchingIdChanged)

public:
    static constexpr int kSearchAbove = 6;
    static constexpr int kFailureSnackMs = 4000;

    explicit AvatarPickerController(QObject *parent = nullptr);
    ~AvatarPickerController() override;

    bool active() const { return m_active; }
    void setActive(bool active);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    int totalCount() const { return static_cast<int>(m_all.size()); }
    bool showSearch() const { return totalCount() > kSearchAbove; }
    QVariantList visibleAvatars() const;
    QString emptyText() const { return avatarPickerEmptyText(totalCount(), m_query); }
    QString currentId() const { return m_currentId; }
    QString switchingId() const { return m_switchingId; }

    // Switches to the avatar with this id: nothing when it is current or a switch runs.
    Q_INVOKABLE void pick(const QString &id);

Q_SIGNALS:
    void activeChanged();
    void queryChanged();
    void listChanged();
    void currentIdChanged();
    void switchingIdChanged();
    // The switch succeeded: the sheet closes with true.
    void switched();
    // The switch failed; the sheet stays open.
    void switchFailed();

private:
    void runSwitch(AvatarOption option);

    bool m_active = false;
    QString m_query;
    QList<AvatarOption> m_all;
    QString m_currentId;
    QString m_switchingId;
    std::unique_ptr<AvatarListWatch> m_avatars;
    std::unique_ptr<CurrentAvatarIdWatch> m_current;
};

} // namespace qm
