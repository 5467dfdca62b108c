#include "services/update/app_update_card_controller.h"

#include "foundation/async.h"
#include "foundation/services.h"
#include "services/update/update_service.h"

namespace qm {

AppUpdateCardController::AppUpdateCardController(QObject *parent)
    : QObject(parent), m_service(Services::instance().tryFind<UpdateService>()) {
    if (!m_service)
        return;
    UpdateService *service = m_service.get();
    connect(service, &UpdateService::availableChanged, this, &AppUpdateCardController::changed);
    connect(service, &UpdateService::downloadingChanged, this, &AppUpdateCardController::changed);
    connect(service, &UpdateService::downloadedChanged, this, &AppUpdateCardController::changed);
}

AppUpdateCardController::~AppUpdateCardController() = default;

bool AppUpdateCardController::installsHere() const { return m_service && m_service->installsHere(); }

QString AppUpdateCardController::description() const {
    if (m_service && !m_service->installsHere())
        return QString::fromUtf8(kPackageManagerText);
    return QStringLiteral("Updates download quietly in the background and install only when you restart \u2014 "
                          "never in the middle of something.");
}

AppUpdateCardController::Situation AppUpdateCardController::situation() const {
    if (!m_service || !m_service->installsHere() || !m_service->available())
        return Situation::latest;
    if (!m_service->downloaded().isEmpty())
        return Situation::ready;
    if (m_service->downloading())
        return Situation::downloading;
    return Situation::available;
}

QString AppUpdateCardController::dotTone() const {
    const Situation s = situation();
    return s == Situation::latest || s == Situation::ready ? QStringLiteral("good") : QStringLiteral("idle");
}

QString AppUpdateCardController::rowTitle() const {
    const QString version = m_service && m_service->available() ? m_service->available()->version : QString();
    switch (situation()) {
    case Situation::latest:
        return QStringLiteral("version ") + QString::fromLatin1(UpdateService::kRunningVersion);
    case Situation::ready:
        return version + QStringLiteral(" ready");
    case Situation::downloading:
        return QStringLiteral("downloading ") + version;
    case Situation::available:
        break;
    }
    return version + QStringLiteral(" available");
}

QString AppUpdateCardController::rowText() const {
    if (m_service && !m_service->installsHere())
        return QStringLiteral("Quillmere does not download updates itself on this computer.");
    switch (situation()) {
    case Situation::latest:
        return m_checked ? QStringLiteral("You are on the latest version.")
                         : QStringLiteral("Quillmere checks for updates on its own.");
    case Situation::ready: {
        const QString notes = m_service->available()->notes;
        if (!notes.isEmpty())
            return notes;
        return QStringLiteral("Downloaded and verified. It installs when you restart.");
    }
    case Situation::downloading:
        return QStringLiteral("You can keep working \u2014 nothing changes until you say so.");
    case Situation::available:
        break;
    }
    return QStringLiteral("Preparing the download.");
}

bool AppUpdateCardController::checkShown() const {
    return m_service && m_service->installsHere() && !m_service->available();
}

bool AppUpdateCardController::restartShown() const { return situation() == Situation::ready; }

QString AppUpdateCardController::restartTitle() const {
    if (m_service && m_service->available() && !m_service->available()->version.isEmpty())
        return QStringLiteral("Update to ") + m_service->available()->version;
    return QStringLiteral("Restart to update");
}

void AppUpdateCardController::check() {
    if (!m_service || !m_service->installsHere() || m_checking)
        return;
    m_checking = true;
    Q_EMIT changed();
    spawn(runCheck(QPointer<AppUpdateCardController>(this), m_service));
}

QCoro::Task<void> AppUpdateCardController::runCheck(QPointer<AppUpdateCardController> card,
                                                    std::shared_ptr<UpdateService> service) {
    try {
        auto checking = service->check();
        co_await std::move(checking);
    } catch (...) {
        // A failed check changes nothing in the row; the updater keeps its state.
    }
    if (!card)
        co_return;
    card->m_checking = false;
    card->m_checked = true;
    Q_EMIT card->changed();
}

void AppUpdateCardController::install() {
    if (!m_service || !m_service->installsHere() || m_installing)
        return;
    m_installing = true;
    Q_EMIT changed();
    spawn(runInstall(QPointer<AppUpdateCardController>(this), m_service));
}

QCoro::Task<void> AppUpdateCardController::runInstall(QPointer<AppUpdateCardController> card,
                                                      std::shared_ptr<UpdateService> service) {
    bool installed = false;
    try {
        auto installing = service->installNow();
        installed = co_await std::move(installing);
    } catch (...) {
        installed = false;
    }
    if (!card)
        co_return;
    card->m_installing = false;
    Q_EMIT card->changed();
    if (!installed)
        Q_EMIT card->installFailed(QString::fromUtf8(kInstallFailedText));
}

} // namespace qm
