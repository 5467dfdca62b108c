#include "capability_panels.h"

#include "foundation/async.h"
#include "services/mcp/mcp_registry.h"
#include "services/shell/capability_installer.h"
#include "services/skills/skill_registry.h"

#include <QStringList>

namespace qm {

namespace {

// The registry's status list after reading its sources again.
template <class Registry>
QCoro::Task<QVariantList> freshStatus(Registry *registry) {
    auto loading = registry->load();
    co_await std::move(loading);
    auto reading = registry->status();
    co_return co_await std::move(reading);
}

QStringList textsOf(const QVariant &value) {
    QStringList out;
    for (const QVariant &item : value.toList())
        out << item.toString();
    return out;
}

} // namespace

// ---- applications ----------------------------------------------------------------------------

McpAppsPanelModel::McpAppsPanelModel(QObject *parent)
    : QObject(parent), m_rows(new VariantListModel({"key", "enabled", "running", "tone", "statusText", "tag",
                                                    "tagAccent", "testLabel", "errorText", "offReason"},
                                                   this)) {
    spawn(refreshAsync());
}

McpAppsPanelModel::~McpAppsPanelModel() { *m_alive = false; }

QVariantMap McpAppsPanelModel::shownRow(const QVariantMap &status) {
    QVariantMap row = status;
    const bool enabled = status.value("enabled").toBool();
    const bool running = status.value("running").toBool();
    const QString error = status.value("error").toString();
    QString tone = QStringLiteral("idle");
    QString text;
    if (!enabled) {
        text = QStringLiteral("off");
    } else if (running) {
        tone = QStringLiteral("good");
        text = QString::number(status.value("toolCount").toLongLong()) + QStringLiteral(" tools");
    } else if (!error.isEmpty()) {
        tone = QStringLiteral("bad");
        text = QStringLiteral("failed");
    } else {
        text = QStringLiteral("not started yet");
    }
    const QString source = status.value("source").toString();
    const QString transport = status.value("transport").toString();
    QString tag;
    bool tagAccent = false;
    if (source == QLatin1String("built-in")) {
        tag = QStringLiteral("built-in");
        tagAccent = true;
    } else if (!transport.isEmpty() && transport != QLatin1String("stdio")) {
        tag = transport;
    }
    row.insert("tone", tone);
    row.insert("statusText", text);
    row.insert("tag", tag);
    row.insert("tagAccent", tagAccent);
    row.insert("testLabel", enabled ? (running ? QStringLiteral("Recheck") : QStringLiteral("Test")) : QString());
    row.insert("errorText", enabled ? error : QString());
    row.insert("offReason", status.value("offReason").toString());
    return row;
}

QString McpAppsPanelModel::installMessage(const QVariantMap &result) {
    if (result.value("ok").toBool()) {
        const QStringList names = textsOf(result.value("installed"));
        return QStringLiteral("Installed ") + (names.isEmpty() ? result.value("skill").toString() : names.join(", "));
    }
    const QString error = result.value("error").toString();
    return error.isEmpty() ? QStringLiteral("Could not install from that URL") : error;
}

QString McpAppsPanelModel::importMessage(const QVariantMap &result) {
    if (result.value("ok").toBool())
        return QStringLiteral("Imported ") + textsOf(result.value("imported")).join(", ");
    const QString error = result.value("error").toString();
    return error.isEmpty() ? QStringLiteral("Could not import that file") : error;
}

void McpAppsPanelModel::take(const QVariantList &status) {
    QList<QVariantMap> rows;
    for (const QVariant &item : status)
        rows.append(shownRow(item.toMap()));
    m_rows->setRows(rows);
}

void McpAppsPanelModel::refresh() {
    if (!m_loading)
        spawn(refreshAsync());
}

QCoro::Task<void> McpAppsPanelModel::refreshAsync() {
    const std::shared_ptr<bool> alive = m_alive;
    m_loading = true;
    Q_EMIT changed();
    auto reading = freshStatus(&McpRegistry::instance());
    const QVariantList status = co_await std::move(reading);
    if (!*alive)
        co_return;
    take(status);
    m_loading = false;
    Q_EMIT changed();
}

void McpAppsPanelModel::setEnabled(const QString &key, bool on) {
    auto switching = [](McpAppsPanelModel *self, QString k, bool value) -> QCoro::Task<void> {
        const std::shared_ptr<bool> alive = self->m_alive;
        McpRegistry::instance().setEnabled(k, value);
        auto reading = McpRegistry::instance().status();
        const QVariantList status = co_await std::move(reading);
        if (*alive) {
            self->take(status);
            Q_EMIT self->changed();
        }
    };
    spawn(switching(this, key, on));
}

void McpAppsPanelModel::test(const QString &key) { spawn(testAsync(key)); }

QCoro::Task<void> McpAppsPanelModel::testAsync(QString key) {
    const std::shared_ptr<bool> alive = m_alive;
    m_testing = key;
    Q_EMIT changed();
    auto probing = McpRegistry::instance().probe(key);
    co_await std::move(probing);
    auto reading = McpRegistry::instance().status();
    const QVariantList status = co_await std::move(reading);
    if (!*alive)
        co_return;
    take(status);
    m_testing.clear();
    Q_EMIT changed();
}

void McpAppsPanelModel::addFromLink(const QString &link) { spawn(addFromLinkAsync(link)); }

QCoro::Task<void> McpAppsPanelModel::addFromLinkAsync(QString link) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty() || m_loading)
        co_return;
    m_loading = true;
    Q_EMIT changed();
    auto installing = CapabilityInstaller::installFromUrl(trimmed);
    const QVariantMap result = co_await std::move(installing);
    if (!*alive)
        co_return;
    auto refreshing = refreshAsync();
    co_await std::move(refreshing);
    if (*alive)
        Q_EMIT notice(installMessage(result));
}

void McpAppsPanelModel::importFile(const QString &path) { spawn(importAsync(path)); }

QCoro::Task<void> McpAppsPanelModel::importAsync(QString path) {
    const std::shared_ptr<bool> alive = m_alive;
    if (path.isEmpty() || m_loading)
        co_return;
    m_loading = true;
    Q_EMIT changed();
    auto importing = McpRegistry::instance().importFrom(path);
    const QVariantMap result = co_await std::move(importing);
    auto reading = McpRegistry::instance().status();
    const QVariantList status = co_await std::move(reading);
    if (!*alive)
        co_return;
    take(status);
    m_loading = false;
    Q_EMIT changed();
    Q_EMIT notice(importMessage(result));
}

// ---- skills ------------------------------------------------------------------------------------

SkillsPanelModel::SkillsPanelModel(QObject *parent)
    : QObject(parent), m_rows(new VariantListModel(
                           {"name", "description", "source", "enabled", "tagAccent", "offReason", "broken"}, this)) {
    spawn(refreshAsync());
}

SkillsPanelModel::~SkillsPanelModel() { *m_alive = false; }

QString SkillsPanelModel::titleFor(const QVariantList &status) {
    if (status.isEmpty())
        return QStringLiteral("Skills");
    int on = 0;
    for (const QVariant &item : status)
        on += item.toMap().value("enabled").toBool() ? 1 : 0;
    return QStringLiteral("Skills (%1 of %2 on)").arg(on).arg(status.size());
}

void SkillsPanelModel::take(const QVariantList &status) {
    m_status = status;
    QList<QVariantMap> rows;
    for (const QVariant &item : status) {
        QVariantMap row = item.toMap();
        row.insert("tagAccent", row.value("source").toString() == QLatin1String("quillmere"));
        row.insert("offReason", row.value("offReason").toString());
        row.insert("broken", row.value("broken").toBool());
        rows.append(row);
    }
    m_rows->setRows(rows);
}

void SkillsPanelModel::refresh() {
    if (!m_loading)
        spawn(refreshAsync());
}

QCoro::Task<void> SkillsPanelModel::refreshAsync() {
    const std::shared_ptr<bool> alive = m_alive;
    m_loading = true;
    Q_EMIT changed();
    auto reading = freshStatus(&SkillRegistry::instance());
    const QVariantList status = co_await std::move(reading);
    if (!*alive)
        co_return;
    take(status);
    m_loading = false;
    Q_EMIT changed();
}

void SkillsPanelModel::setEnabled(const QString &name, bool on) { spawn(setEnabledAsync(name, on)); }

QCoro::Task<void> SkillsPanelModel::setEnabledAsync(QString name, bool on) {
    const std::shared_ptr<bool> alive = m_alive;
    SkillRegistry::instance().setEnabled(name, on);
    auto reading = SkillRegistry::instance().status();
    const QVariantList status = co_await std::move(reading);
    if (!*alive)
        co_return;
    take(status);
    Q_EMIT changed();
}

} // namespace qm
