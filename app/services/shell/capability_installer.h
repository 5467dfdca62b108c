#pragma once
// Installs from an https link: a tool-server app given as an MCP configuration
// document, or a skill given as a markdown document with a front matter. Each server
// or skill is shown to the person and installed only after the approval gate allows
// it; the gate is told whether the person gave the link themselves.

#include "foundation/run_context.h"
#include "services/device/approvals/approval_policy.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// The approval context of one install, and the link it came from.
struct InstallScope {
    ApprovalRun approval;
    QString link;
    RunContext ctx;
};

class CapabilityInstaller {
public:
    static constexpr qint64 kFetchTimeoutMs = 20'000;
    static constexpr qint64 kApprovalTimeoutMs = 300'000;

    // Installs what the link points at. Without an approval context (the settings
    // panel) the install counts as attended, untainted, with no words of the person,
    // so every link counts as one the agent found.
    static QCoro::Task<QVariantMap> installFromUrl(QString url, std::optional<ApprovalRun> approval = std::nullopt,
                                                   RunContext ctx = {});
    static QCoro::Task<QVariantMap> installMcpServer(QStringList args, QString command, QMap<QString, QString> env,
                                                     QString name, QString source, QString type,
                                                     std::optional<QString> url, InstallScope scope);
    static QCoro::Task<QVariantMap> installSkill(QString body, QString description, QString name, QString source,
                                                 InstallScope scope);

    static ApprovalFacts factsFor(const QString &title, const QString &text, const QString &link,
                                  const ApprovalRun &approval);
    static bool linkIsTheirs(const QString &link, const QStringList &messages);
    // 1 to 64 characters: a lower-case letter or digit, then lower-case letters,
    // digits, dots, underscores or dashes.
    static bool isSafeName(const QString &name);
    static QString yamlOneLine(const QString &text);
    // The home folder: USERPROFILE, else HOME, else empty.
    static QString home();

private:
    static QCoro::Task<bool> approve(QString title, QString text, InstallScope scope);
};

} // namespace qm
