// Starting BrowserOS and naming its profiles.

#include "services/browser/browseros/browseros_host.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/secret_environment.h"
#include "services/browser/browseros/browseros_devtools.h"

#include <QFileInfo>
#include <QProcess>

namespace qm {

std::optional<QString> BrowserOsHost::startDetached(const QString &profileDirectory) {
    const std::optional<QString> program = executable();
    if (!program)
        return QStringLiteral("BrowserOS is not on this computer");
    QProcess process;
    process.setProgram(*program);
    // Fixed flags and a folder name of our own making: nothing from outside reaches them.
    process.setArguments(keepAliveFlags() << QStringLiteral("--profile-directory=") + profileDirectory);
    process.setWorkingDirectory(QFileInfo(*program).absolutePath());
    process.setProcessEnvironment(platform::childEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid) || pid <= 0)
        return process.errorString().isEmpty() ? QStringLiteral("the program did not start") : process.errorString();
    return std::nullopt;
}

bool BrowserOsHost::openDefaultProfile() {
    if (!executable())
        return false;
    if (const std::optional<QString> failure = startDetached(QStringLiteral("Default"))) {
        log::debug(browseros::logTag(), QStringLiteral("could not open BrowserOS: ") + *failure);
        return false;
    }
    return true;
}

QCoro::Task<bool> BrowserOsHost::renameProfile(QString browserContextId, QString name) {
    const int port = _configuredCdpPort().value_or(kDefaultCdpPort);
    QString targetId;
    bool renamed = false;
    try {
        const QVariantMap page{{QStringLiteral("url"), QStringLiteral("chrome://settings/manageProfile")},
                               {QStringLiteral("browserContextId"), browserContextId},
                               {QStringLiteral("newWindow"), true},
                               {QStringLiteral("background"), true},
                               {QStringLiteral("left"), -30000},
                               {QStringLiteral("top"), -30000}};
        auto opening = _cdp(port, QStringLiteral("Target.createTarget"), page);
        const QVariantMap created = co_await std::move(opening);
        targetId = textOrNumber(created.value(QStringLiteral("targetId")));
        if (!targetId.isEmpty()) {
            bool messaging = false;
            for (int i = 0; i < 30 && !messaging; ++i) {
                auto waiting = delay(200);
                co_await std::move(waiting);
                auto asking = _evaluateIn(port, targetId,
                                          QStringLiteral("(typeof chrome !== 'undefined' && typeof chrome.send === "
                                                         "'function') ? 'yes' : ''"));
                const QString ready = co_await std::move(asking);
                messaging = ready == QLatin1String("yes");
            }
            if (messaging) {
                // The name travels as a JSON string: quotes and backslashes stay the name's own.
                const QString expression = QStringLiteral("(chrome.send('setProfileName', [") +
                                           QString::fromUtf8(json::encode(name)) + QStringLiteral("]), 'ok')");
                auto naming = _evaluateIn(port, targetId, expression);
                const QString answer = co_await std::move(naming);
                forgetProfiles();
                renamed = answer == QLatin1String("ok");
            }
        }
    } catch (const std::exception &e) {
        log::debug(browseros::logTag(),
                   QStringLiteral("renaming the new profile failed: ") + QString::fromUtf8(e.what()));
        renamed = false;
    }
    if (!targetId.isEmpty()) {
        try {
            auto closing =
                _cdp(port, QStringLiteral("Target.closeTarget"), QVariantMap{{QStringLiteral("targetId"), targetId}});
            co_await std::move(closing);
        } catch (const std::exception &) {
            // Closing is best effort.
        }
    }
    co_return renamed;
}

} // namespace qm
