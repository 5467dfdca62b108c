#include "widgets/avatar_switcher/avatar_switcher_controller.h"

#include "foundation/async.h"
#include "foundation/values.h"
#include "services/avatar/current_avatar_watch.h"
#include "services/avatar/user_doc_stream.h"
#include "widgets/toast/qm_toast.h"

#include <QPointer>

#include <functional>

namespace qm {

// ---- CurrentProfileFeed ----------------------------------------------------------

std::optional<QVariantMap> CurrentProfileFeed::currentAvatarOf(const QVariantMap &userDoc) {
    const QVariant value = userDoc.value(QStringLiteral("currentAvatar"));
    if (!isMap(value))
        return std::nullopt;
    return value.toMap();
}

std::optional<QVariantMap> CurrentProfileFeed::knownSelected() {
    const auto data = UserDocStream::latestData();
    if (!data)
        return std::nullopt;
    return currentAvatarOf(*data);
}

std::unique_ptr<UserDocWatch> CurrentProfileFeed::watchSelected() { return UserDocStream::watch(); }

// ---- filtering -------------------------------------------------------------------

QList<AvatarOption> filterAvatarOptions(const QList<AvatarOption> &avatars, const QString &query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return avatars;
    QList<AvatarOption> out;
    for (const AvatarOption &option : avatars)
        if (option.name.toLower().contains(q))
            out.append(option);
    return out;
}

QString avatarPickerEmptyText(int totalCount, const QString &query) {
    if (totalCount == 0)
        return QStringLiteral("No profiles yet.");
    return QStringLiteral("Nothing matches \"%1\".").arg(query.trimmed());
}

// ---- AvatarSwitcherController -------------------------------------------------------

AvatarSwitcherController::AvatarSwitcherController(QObject *parent) : QObject(parent) {}
AvatarSwitcherController::~AvatarSwitcherController() = default;

void AvatarSwitcherController::setActive(bool active) {
    if (m_active == active)
        return;
    m_active = active;
    m_avatars.reset();
    m_userDoc.reset();
    m_listCount.reset();
    m_selected.reset();
    m_selectedWaiting = true;
    if (active) {
        m_knownCount = CurrentAvatarService::knownAvatarCount().value_or(0);
        m_avatars = CurrentAvatarService::watchAvatars();
        connect(m_avatars.get(), &AvatarListWatch::avatars, this, [this](const QList<AvatarOption> &list) {
            m_listCount = static_cast<int>(list.size());
            Q_EMIT changed();
        });
        // The stream starts from the known map but waits for its first snapshot
        // all the same: an empty id until then holds the place, not nothing.
        m_selected = CurrentProfileFeed::knownSelected();
        m_selectedWaiting = true;
        m_userDoc = CurrentProfileFeed::watchSelected();
        connect(m_userDoc.get(), &UserDocWatch::snapshot, this, [this](const QVariantMap &data) {
            m_selected = CurrentProfileFeed::currentAvatarOf(data);
            m_selectedWaiting = false;
            Q_EMIT changed();
        });
    }
    Q_EMIT activeChanged();
    Q_EMIT changed();
}

int AvatarSwitcherController::avatarCount() const {
    if (!m_active)
        return 0;
    return m_listCount ? *m_listCount : m_knownCount;
}

QString AvatarSwitcherController::selectedId() const {
    if (!m_selected)
        return {};
    const QVariant id = m_selected->value(QStringLiteral("id"));
    return id.typeId() == QMetaType::QString ? id.toString() : QString();
}

bool AvatarSwitcherController::holding() const {
    return avatarCount() >= 2 && selectedId().isEmpty() && m_selectedWaiting;
}

bool AvatarSwitcherController::shown() const {
    return avatarCount() >= 2 && (!selectedId().isEmpty() || m_selectedWaiting);
}

QVariantMap AvatarSwitcherController::current() const {
    if (holding())
        return AvatarOption{QString(), QStringLiteral(" "), QString(), QString()}.toCurrentAvatarMap();
    if (!m_selected)
        return AvatarOption{}.toCurrentAvatarMap();
    return AvatarOption::fromMap(*m_selected).toCurrentAvatarMap();
}

// ---- AvatarPickerController ---------------------------------------------------------

AvatarPickerController::AvatarPickerController(QObject *parent) : QObject(parent) {}
AvatarPickerController::~AvatarPickerController() = default;

void AvatarPickerController::setActive(bool active) {
    if (m_active == active)
        return;
    m_active = active;
    m_avatars.reset();
    m_current.reset();
    m_switchingId.clear();
    if (active) {
        m_avatars = CurrentAvatarService::watchAvatars();
        connect(m_avatars.get(), &AvatarListWatch::avatars, this, [this](const QList<AvatarOption> &list) {
            m_all = list;
            Q_EMIT listChanged();
        });
        m_current = CurrentAvatarService::watchCurrentAvatarId();
        connect(m_current.get(), &CurrentAvatarIdWatch::currentId, this, [this](const QString &id) {
            m_currentId = id;
            Q_EMIT currentIdChanged();
        });
    } else {
        // Closing the picker forgets its search text.
        m_query.clear();
        Q_EMIT queryChanged();
    }
    Q_EMIT activeChanged();
    Q_EMIT listChanged();
    Q_EMIT switchingIdChanged();
}

void AvatarPickerController::setQuery(const QString &query) {
    if (m_query == query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    Q_EMIT listChanged();
}

QVariantList AvatarPickerController::visibleAvatars() const {
    return AvatarOption::toList(filterAvatarOptions(m_all, m_query));
}

void AvatarPickerController::pick(const QString &id) {
    if (!m_active || id == m_currentId || !m_switchingId.isEmpty())
        return;
    for (const AvatarOption &option : m_all) {
        if (option.id == id) {
            runSwitch(option);
            return;
        }
    }
}

namespace {

QCoro::Task<void> switchAndReport(QPointer<AvatarPickerController> picker, AvatarOption option,
                                  std::function<void(bool)> done) {
    const bool ok = co_await CurrentAvatarService::switchTo(option);
    if (picker)
        done(ok);
}

} // namespace

void AvatarPickerController::runSwitch(AvatarOption option) {
    m_switchingId = option.id;
    Q_EMIT switchingIdChanged();
    QPointer<AvatarPickerController> self(this);
    std::function<void(bool)> done = [self](bool ok) {
        // The sheet closed meanwhile: nothing more to do.
        if (!self || !self->m_active)
            return;
        self->m_switchingId.clear();
        Q_EMIT self->switchingIdChanged();
        if (ok) {
            Q_EMIT self->switched();
        } else {
            QmToast::instance().showBottomSnackbar(QStringLiteral("Could not switch avatar"), QString(), QColor(),
                                                   kFailureSnackMs);
            Q_EMIT self->switchFailed();
        }
    };
    spawn(switchAndReport(self, std::move(option), std::move(done)));
}

} // namespace qm
