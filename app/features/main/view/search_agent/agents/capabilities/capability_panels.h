#pragma once
// What the "Applications (MCP)" and "Skills" panels of the agent chat settings show
// and do: thin views over McpRegistry and SkillRegistry. Each keeps the registry's
// last status list as rows (with the words and tones each row shows), is loading
// from its creation until the first list arrives and again while a refresh, an
// import or an add from a link runs, and drops results that come back after it
// closed. The switches are stored by the registries, not here.

#include "foundation/list_model.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class McpAppsPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *rows READ rowsModel CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString testingKey READ testingKey NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    explicit McpAppsPanelModel(QObject *parent = nullptr);
    ~McpAppsPanelModel() override;

    // A status row with what it shows: "tone" (good, bad, idle), "statusText" ("off",
    // "<n> tools", "failed", "not started yet"), "tag" and "tagAccent" ("built-in", or
    // a transport other than stdio), "testLabel" ("Recheck", "Test", or empty when off)
    // and "errorText" (only for a server that is on).
    static QVariantMap shownRow(const QVariantMap &status);
    // "Installed a, b", the skill's name, the error, or the fixed fallback.
    static QString installMessage(const QVariantMap &result);
    static QString importMessage(const QVariantMap &result);

    VariantListModel *rowsModel() const { return m_rows; }
    bool loading() const { return m_loading; }
    QString testingKey() const { return m_testing; }
    int count() const { return m_rows->count(); }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setEnabled(const QString &key, bool on);
    Q_INVOKABLE void test(const QString &key);
    Q_INVOKABLE void addFromLink(const QString &link);
    Q_INVOKABLE void importFile(const QString &path);

    QCoro::Task<void> refreshAsync();
    QCoro::Task<void> testAsync(QString key);
    QCoro::Task<void> addFromLinkAsync(QString link);
    QCoro::Task<void> importAsync(QString path);

Q_SIGNALS:
    void changed();
    // A short message for the person (the result of an add or an import).
    void notice(const QString &text);

private:
    void take(const QVariantList &status);

    VariantListModel *m_rows = nullptr;
    bool m_loading = true;
    QString m_testing;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class SkillsPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *rows READ rowsModel CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    explicit SkillsPanelModel(QObject *parent = nullptr);
    ~SkillsPanelModel() override;

    // "Skills", or "Skills (<on> of <all> on)" once there are skills.
    static QString titleFor(const QVariantList &status);

    VariantListModel *rowsModel() const { return m_rows; }
    bool loading() const { return m_loading; }
    QString title() const { return titleFor(m_status); }
    int count() const { return m_rows->count(); }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setEnabled(const QString &name, bool on);
    QCoro::Task<void> refreshAsync();
    QCoro::Task<void> setEnabledAsync(QString name, bool on);

Q_SIGNALS:
    void changed();

private:
    void take(const QVariantList &status);

    VariantListModel *m_rows = nullptr;
    QVariantList m_status;
    bool m_loading = true;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
