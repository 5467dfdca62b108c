#include "features/requests/activity_ask.h"

#include "core/api_client.h"
#include "features/loops/model/time/activity_clock.h"
#include "foundation/async.h"
#include "services/theme/app_theme_service.h"
#include "widgets/toast/qm_toast.h"

#include <QDesktopServices>

namespace qm {

namespace {

ActivityAsk::Opener &activityAskOpener() {
    static ActivityAsk::Opener opener;
    return opener;
}

bool activityAskKnownVerb(const QString &verb) {
    return verb == QLatin1String(ActivityAsk::kDone) || verb == QLatin1String(ActivityAsk::kLater) ||
           verb == QLatin1String(ActivityAsk::kNotUseful);
}

} // namespace

ActivityAsk::ActivityAsk(QObject *parent) : QObject(parent) {}

ActivityAsk::~ActivityAsk() = default;

QString ActivityAsk::pathFor(const QString &cardId, const QString &verb) {
    return QStringLiteral("/api/v1/asks/") + QString::fromLatin1(QUrl::toPercentEncoding(cardId)) + QLatin1Char('/') +
           verb + QStringLiteral("?m=card");
}

void ActivityAsk::setOpener(Opener opener) { activityAskOpener() = std::move(opener); }

void ActivityAsk::setCard(const Loop &card) {
    m_card = card;
    Q_EMIT cardChanged();
}

void ActivityAsk::setCardData(const QVariantMap &data) {
    m_data = data;
    m_card = Loop::tryFromFirestore(data.value(QStringLiteral("id")).toString(), data);
    Q_EMIT cardChanged();
}

bool ActivityAsk::shown() const { return m_card && m_card->isAskCard(); }

bool ActivityAsk::closed() const { return shown() && (m_card->isDone() || m_card->isDropped()); }

QString ActivityAsk::fromLine() const { return shown() ? LoopAsk::fromLine(*m_card, ActivityClock::now()) : QString(); }

QString ActivityAsk::whenLine() const {
    return shown() && !closed() ? LoopAsk::whenLine(*m_card, ActivityClock::now()) : QString();
}

QString ActivityAsk::verdictLine() const { return closed() ? LoopAsk::verdictLine(*m_card) : QString(); }

QList<AskAction> ActivityAsk::shownActions() const {
    if (!shown() || closed())
        return {};
    return LoopAsk::actions(*m_card).mid(0, kActionsShown);
}

QVariantList ActivityAsk::actionRows() const {
    QVariantList rows;
    for (const AskAction &action : shownActions())
        rows << QVariantMap{{QStringLiteral("label"), action.label}, {QStringLiteral("icon"), action.icon}};
    return rows;
}

void ActivityAsk::save(const QString &verb) {
    if (m_busy || !shown() || !activityAskKnownVerb(verb))
        return;
    m_busy = true;
    m_message.clear();
    Q_EMIT saveChanged();
    auto saving = [](ActivityAsk *self, std::weak_ptr<bool> alive, QString path, QString verb) -> QCoro::Task<void> {
        bool saved = false;
        try {
            auto posting = ApiClient::post(path, QVariantMap{}, {}, ActivityAsk::kSaveTimeoutMs);
            const ApiResponse response = co_await std::move(posting);
            saved = response.isSuccess();
        } catch (...) {
            saved = false;
        }
        // A block removed meanwhile changes nothing.
        if (alive.expired())
            co_return;
        self->finishSave(verb, saved);
    };
    spawn(saving(this, m_alive, pathFor(m_card->id, verb), verb));
}

void ActivityAsk::finishSave(const QString &verb, bool saved) {
    m_busy = false;
    if (!saved)
        m_message = QString::fromUtf8(kSaveFailed);
    else if (verb == QLatin1String(kLater))
        m_message = QString::fromUtf8(kLaterSaved);
    Q_EMIT saveChanged();
}

bool ActivityAsk::openAction(int index) {
    const QList<AskAction> actions = shownActions();
    if (index < 0 || index >= actions.size())
        return false;
    bool opened = false;
    try {
        const Opener &opener = activityAskOpener();
        opened = opener ? opener(actions.at(index).uri) : QDesktopServices::openUrl(actions.at(index).uri);
    } catch (...) {
        opened = false;
    }
    if (!opened)
        QmToast::instance().showBottomSnackbar(QString::fromUtf8(kOpenFailed), QString(),
                                               AppThemeService::instance().cardColor(), kOpenFailedMs,
                                               AppThemeService::instance().textPrimary());
    return opened;
}

} // namespace qm
