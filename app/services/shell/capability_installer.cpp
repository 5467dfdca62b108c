#include "services/shell/capability_installer.h"

#include "foundation/values.h"
#include "services/device/approvals/approval_gate.h"
#include "services/mcp/mcp_registry.h"
#include "services/shell/child_process.h"
#include "services/shell/user_path.h"
#include "services/skills/skill_front_matter.h"
#include "services/skills/skill_registry.h"
#include "utils/http_fetch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace qm {

namespace {

QString quoted(const QString &text) { return u'"' + text + u'"'; }

// The body in the charset the response declares; UTF-8 when it declares none or one
// this computer does not know.
QString bodyText(const HttpFetchResult &got) {
    static const QRegularExpression charset(QStringLiteral(R"(charset\s*=\s*"?([\w.:-]+))"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = charset.match(got.contentType);
    if (m.hasMatch()) {
        QStringDecoder decoder(m.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(got.body);
    }
    return QString::fromUtf8(got.body);
}

QString textOf(const QVariant &value) { return textForm(value); }

} // namespace

QString CapabilityInstaller::home() { return userHome(); }

bool CapabilityInstaller::isSafeName(const QString &name) {
    static const QRegularExpression safe(QStringLiteral("^[a-z0-9][a-z0-9._-]{0,63}$"));
    return safe.match(name).hasMatch();
}

QString CapabilityInstaller::yamlOneLine(const QString &text) {
    static const QRegularExpression breaks(QStringLiteral(R"(\s*[\r\n]+\s*)"));
    QString one = text;
    one.replace(breaks, QStringLiteral(" "));
    return one.trimmed();
}

bool CapabilityInstaller::linkIsTheirs(const QString &link, const QStringList &messages) {
    QString wanted = link.trimmed().toLower();
    while (wanted.endsWith(u'/'))
        wanted.chop(1);
    if (wanted.isEmpty())
        return false;
    for (const QString &message : messages) {
        if (message.toLower().contains(wanted))
            return true;
    }
    return false;
}

ApprovalFacts CapabilityInstaller::factsFor(const QString &title, const QString &text, const QString &link,
                                            const ApprovalRun &approval) {
    const bool theirs = linkIsTheirs(link, approval.personsMessages);
    ApprovalFacts facts;
    facts.approvalClass = theirs && approval.attended ? ApprovalClass::install : ApprovalClass::installFound;
    facts.what = title;
    facts.target = text;
    if (!theirs)
        facts.reason = QStringLiteral("it adds software from a link the agent found, not one you gave");
    else if (approval.attended)
        facts.reason = QStringLiteral("it adds software to this computer");
    else
        facts.reason = QStringLiteral("it adds software to this computer while you are away");
    return facts;
}

QCoro::Task<bool> CapabilityInstaller::approve(QString title, QString text, InstallScope scope) {
    const ApprovalFacts facts = factsFor(title, text, scope.link, scope.approval);
    GateOptions options;
    options.where = QStringLiteral("install://capability");
    options.timeoutMs = kApprovalTimeoutMs;
    auto checking = ApprovalGate::check(facts, scope.approval, QStringLiteral("install"), scope.ctx, options);
    const GateOutcome outcome = co_await std::move(checking);
    co_return outcome.allowed;
}

QCoro::Task<QVariantMap> CapabilityInstaller::installFromUrl(QString url, std::optional<ApprovalRun> approval,
                                                             RunContext ctx) {
    InstallScope scope;
    scope.approval = approval.value_or(ApprovalRun{});
    scope.link = url.trimmed();
    scope.ctx = ctx;
    const QUrl address(scope.link, QUrl::StrictMode);
    if (!address.isValid() || address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        address.host().isEmpty())
        co_return toolFailure(QStringLiteral("Give me an https:// URL that the user supplied. Got ") + quoted(url) +
                              u'.');

    HttpFetchResult got;
    try {
        auto fetching = httpGet(address, kFetchTimeoutMs);
        got = co_await std::move(fetching);
    } catch (const std::exception &error) {
        co_return toolFailure(QStringLiteral("Could not fetch it: ") + QString::fromUtf8(error.what()));
    }
    if (got.statusCode != 200)
        co_return toolFailure(QStringLiteral("That URL returned ") + QString::number(got.statusCode) +
                              QStringLiteral(". If it is a GitHub page, ask the user for the RAW file link."));
    const QString body = bodyText(got);

    // An MCP configuration: a JSON object whose "mcpServers" is an object.
    const std::optional<QJsonDocument> parsed = [&body]() -> std::optional<QJsonDocument> {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return std::nullopt;
        return doc;
    }();
    if (parsed && parsed->object().value(QStringLiteral("mcpServers")).isObject()) {
        const QJsonObject servers = parsed->object().value(QStringLiteral("mcpServers")).toObject();
        if (servers.isEmpty())
            co_return toolFailure(QStringLiteral("That config declares no servers."));
        // Document order: QJsonObject sorts its keys, so the names are read from the text.
        QStringList order = McpConfig::serverNamesInOrder(body.toUtf8());
        for (const QString &name : servers.keys()) {
            if (!order.contains(name))
                order << name;
        }
        QStringList installed;
        QVariantMap notInstalled;
        bool broke = false;
        for (const QString &name : order) {
            const QJsonValue value = servers.value(name);
            if (!value.isObject())
                continue;
            const QVariantMap entry = value.toObject().toVariantMap();
            QStringList args;
            QMap<QString, QString> env;
            QString command;
            QString type;
            std::optional<QString> serverUrl;
            try {
                const QVariant argsValue = entry.value(QStringLiteral("args"));
                if (argsValue.isValid() && !argsValue.isNull()) {
                    if (!isList(argsValue))
                        throw std::invalid_argument("args is not a list");
                    for (const QVariant &item : argsValue.toList())
                        args << textOf(item);
                }
                const QVariant envValue = entry.value(QStringLiteral("env"));
                if (envValue.isValid() && !envValue.isNull()) {
                    if (!isMap(envValue))
                        throw std::invalid_argument("env is not an object");
                    const QVariantMap envMap = envValue.toMap();
                    for (auto e = envMap.begin(); e != envMap.end(); ++e)
                        env.insert(e.key(), textOf(e.value()));
                }
                command = textOf(entry.value(QStringLiteral("command"))).trimmed();
                type = entry.contains(QStringLiteral("type")) ? textOf(entry.value(QStringLiteral("type"))).trimmed()
                                                              : QStringLiteral("stdio");
                if (entry.contains(QStringLiteral("url")))
                    serverUrl = textOf(entry.value(QStringLiteral("url"))).trimmed();
            } catch (const std::exception &) {
                broke = true;
                break;
            }
            QVariantMap result;
            try {
                auto installing = installMcpServer(args, command, env, name, scope.link, type, serverUrl, scope);
                result = co_await std::move(installing);
            } catch (const std::exception &) {
                broke = true;
                break;
            }
            if (result.value(QStringLiteral("ok")).toBool()) {
                installed << name;
            } else {
                const QString error = result.value(QStringLiteral("error")).toString();
                notInstalled.insert(name, error.isEmpty() ? QStringLiteral("refused") : error);
            }
        }
        if (!broke) {
            QVariantMap answer{{QStringLiteral("ok"), !installed.isEmpty()}, {QStringLiteral("installed"), installed}};
            if (!notInstalled.isEmpty())
                answer.insert(QStringLiteral("not_installed"), notInstalled);
            co_return answer;
        }
    }

    // A skill: markdown with a front matter that names it and says what it is for.
    QString leading = body;
    while (!leading.isEmpty() && leading.front().isSpace())
        leading.remove(0, 1);
    if (leading.startsWith(QLatin1String("---"))) {
        const SkillFrontMatter front = readSkillFrontMatter(leading);
        if (front.state == SkillFrontMatter::State::Refused)
            co_return toolFailure(QStringLiteral("That looks like a skill but its frontmatter could not be read: ") +
                                  front.error);
        const QString name = front.name;
        const QString description = front.description;
        if (name.isEmpty() || description.isEmpty())
            co_return toolFailure(QStringLiteral("That looks like a skill but its frontmatter is missing name or "
                                                 "description \u2014 both are required."));
        auto installing = installSkill(front.body, description, name, scope.link, scope);
        co_return co_await std::move(installing);
    }
    co_return toolFailure(QStringLiteral("That URL is neither an MCP config (JSON with \"mcpServers\") nor a skill "
                                         "(markdown with name/description frontmatter). First 200 characters: ") +
                          body.left(200));
}

QCoro::Task<QVariantMap> CapabilityInstaller::installMcpServer(QStringList args, QString command,
                                                               QMap<QString, QString> env, QString name, QString source,
                                                               QString type, std::optional<QString> url,
                                                               InstallScope scope) {
    const QString safe = name.trimmed();
    if (!isSafeName(safe))
        co_return toolFailure(QStringLiteral("Server names must be lowercase letters, digits, dots, dashes or "
                                             "underscores \u2014 got ") +
                              quoted(name) + u'.');
    const QString kind = type.trimmed().toLower();
    const QString trimmedUrl = url.value_or(QString()).trimmed();
    if (kind == QLatin1String("stdio") && command.trimmed().isEmpty())
        co_return toolFailure(QStringLiteral("A stdio server needs a command to run."));
    if (kind != QLatin1String("stdio") && trimmedUrl.isEmpty())
        co_return toolFailure(QStringLiteral("An ") + kind + QStringLiteral(" server needs a url."));

    const QString runs = kind == QLatin1String("stdio") ? (command.trimmed() + u' ' + args.join(u' ')).trimmed()
                                                        : kind + QStringLiteral(" \u00b7 ") + trimmedUrl;
    QString text;
    if (!source.isEmpty())
        text += QStringLiteral("From ") + source + QStringLiteral("\n\n");
    text += QStringLiteral("Quillmere will run this on your computer when the agent uses it:\n\n") + runs;
    if (!env.isEmpty())
        text += QStringLiteral("\n\nEnvironment: ") + env.keys().join(QStringLiteral(", ")) +
                QStringLiteral(" (values are stored on this computer only and never uploaded).");
    text += QStringLiteral("\n\nOnly approve this if you recognise it.");
    auto asking = approve(QStringLiteral("Install the MCP application ") + quoted(safe), text, scope);
    const bool allowed = co_await std::move(asking);
    if (!allowed)
        co_return QVariantMap{{QStringLiteral("ok"), false},
                              {QStringLiteral("refused"), true},
                              {QStringLiteral("error"), QStringLiteral("The user did not approve installing this "
                                                                       "application.")}};

    // One writer changes the file, one change after another, so installs and imports
    // that overlap never lose each other's entry.
    McpServerConfig config;
    config.key = safe;
    config.transport = kind;
    config.command = command.trimmed();
    config.args = args;
    config.env = env;
    config.url = trimmedUrl;
    auto writing = McpConfig::writeServer(safe, McpConfig::entryFor(config));
    co_await std::move(writing);
    const QString file = McpConfig::quillmereConfigFile();

    McpRegistry &registry = McpRegistry::instance();
    auto loading = registry.load();
    co_await std::move(loading);
    registry.setEnabled(safe, true);
    co_return QVariantMap{{QStringLiteral("ok"), true},
                          {QStringLiteral("app"), safe},
                          {QStringLiteral("into"), file},
                          {QStringLiteral("note"), QStringLiteral("Installed and enabled. Call mcp_tools with app ") +
                                                       quoted(safe) +
                                                       QStringLiteral(" to see what it offers \u2014 that is also "
                                                                      "what starts it for the first time.")}};
}

QCoro::Task<QVariantMap> CapabilityInstaller::installSkill(QString body, QString description, QString name,
                                                           QString source, InstallScope scope) {
    const QString safe = name.trimmed();
    if (!isSafeName(safe))
        co_return toolFailure(
            QStringLiteral("Skill names must be lowercase letters, digits, dots, dashes or underscores "
                           "\u2014 got ") +
            quoted(name) + u'.');
    if (description.trimmed().isEmpty())
        co_return toolFailure(QStringLiteral("A skill needs a description: it is the only thing the agent reads when "
                                             "deciding whether the skill applies."));
    if (body.trimmed().isEmpty())
        co_return toolFailure(QStringLiteral("The skill body is empty."));
    const QString h = home();
    if (h.isEmpty())
        co_return toolFailure(QStringLiteral("No home directory."));
    const QString folder = QDir(h).filePath(QStringLiteral(".quillmere/skills/") + safe);
    const QString file = QDir(folder).filePath(QStringLiteral("SKILL.md"));
    const bool existed = QFileInfo::exists(file);
    const QString title = (existed ? QStringLiteral("Replace the ") : QStringLiteral("Install the ")) + quoted(safe) +
                          QStringLiteral(" skill");
    QString text = description.trimmed() + QStringLiteral("\n\n");
    if (!source.isEmpty())
        text += QStringLiteral("From ") + source + QStringLiteral("\n\n");
    text += QStringLiteral("Saves to ") + file +
            QStringLiteral(". The agent will use this on its own whenever a request matches that description.");
    auto asking = approve(title, text, scope);
    const bool allowed = co_await std::move(asking);
    if (!allowed)
        co_return QVariantMap{
            {QStringLiteral("ok"), false},
            {QStringLiteral("refused"), true},
            {QStringLiteral("error"), QStringLiteral("The user did not approve installing this skill.")}};
    if (!QDir().mkpath(folder))
        throw std::runtime_error(("could not create " + folder).toStdString());
    QFile out(file);
    const QString content = QStringLiteral("---\nname: ") + safe + QStringLiteral("\ndescription: ") +
                            skillFrontMatterText(yamlOneLine(description)) + QStringLiteral("\n---\n\n") +
                            body.trimmed() + u'\n';
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(content.toUtf8()) < 0)
        throw std::runtime_error(("could not write " + file + ": " + out.errorString()).toStdString());
    out.close();
    // The agent sees the new skill at once.
    auto reloading = SkillRegistry::instance().load();
    co_await std::move(reloading);
    co_return QVariantMap{{QStringLiteral("ok"), true},
                          {QStringLiteral("skill"), safe},
                          {QStringLiteral("path"), file},
                          {QStringLiteral("replaced"), existed}};
}

} // namespace qm
