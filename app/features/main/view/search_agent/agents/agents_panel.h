#pragma once
// What the agents panel and the agent scope sheet of the agent chat settings show
// and do. Both read and write through AgentRegistry; they keep nothing of their own
// beyond what they show, and drop results that come back after they closed.
//
// AgentsPanelModel: the person's agents (the primary one first), the title ("Your
// agent" below two agents, else "Agents (<n>)" from the last refresh), a subline per
// agent (tagline, else brief, else a summary of its scope), adding, the tagline and
// brief, a new picture and removing agents other than the primary one. Between
// refreshes the rows follow the registry's live list.
//
// AgentScopeSheetModel: "What <name> can do": no limits, or a chosen set of local
// tools, MCP applications and skills; only save() writes.

#include "foundation/list_model.h"
#include "services/agent/profiles/agent_profile.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AgentsPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *rows READ rowsModel CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString busyId READ busyId NOTIFY changed)

public:
    static constexpr int kNameLimit = 40;
    static constexpr int kTaglineLimit = 80;
    static constexpr int kBriefLimit = 2000;
    static constexpr const char *kUploadFailed = "That image could not be uploaded.";

    explicit AgentsPanelModel(QObject *parent = nullptr);
    ~AgentsPanelModel() override;

    // The tagline, else the brief, else the scope in words.
    static QString sublineFor(const AgentProfile &agent, int catalogueTools);

    VariantListModel *rowsModel() const { return m_rows; }
    QString title() const;
    bool loading() const { return m_loading; }
    QString busyId() const { return m_busyId; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void addAgent(const QString &name);
    Q_INVOKABLE void setTagline(const QString &agentId, const QString &text);
    Q_INVOKABLE void setBrief(const QString &agentId, const QString &text);
    Q_INVOKABLE void remove(const QString &agentId);
    Q_INVOKABLE void changePicture(const QString &agentId, const QString &file);
    // "Change picture" and a tap on the face: the system's file picker on place's
    // window (one "Image" group: png, jpg, jpeg, webp), then the upload of the file
    // chosen. No file (cancelled, or the picker failed) changes nothing.
    Q_INVOKABLE void pickPicture(const QString &agentId, QQuickItem *place);

    // What the panel asks the file picker for.
    static QStringList pictureNameFilters();

    QCoro::Task<void> refreshAsync();
    QCoro::Task<void> addAgentAsync(QString name);
    QCoro::Task<void> updateAsync(QString agentId, std::optional<QString> brief, std::optional<QString> tagline);
    QCoro::Task<void> removeAsync(QString agentId);
    template <class Result>
    QCoro::Task<void> changeThenRefresh(QCoro::Task<Result> change);
    QCoro::Task<void> changePictureAsync(QString agentId, QString file);
    QCoro::Task<void> pickPictureAsync(QString agentId, QPointer<QQuickItem> place);

Q_SIGNALS:
    void changed();
    // A failure to show as a snack bar (6 s).
    void notice(const QString &text);

private:
    void rebuild();

    VariantListModel *m_rows = nullptr;
    QList<AgentProfile> m_refreshed;
    bool m_loading = true;
    QString m_busyId;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class AgentScopeSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString agentName READ agentName NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool restricted READ restricted NOTIFY changed)
    Q_PROPERTY(QObject *tools READ toolsModel CONSTANT)
    Q_PROPERTY(QObject *apps READ appsModel CONSTANT)
    Q_PROPERTY(QObject *skills READ skillsModel CONSTANT)
    Q_PROPERTY(QString toolsTitle READ toolsTitle NOTIFY changed)
    Q_PROPERTY(QString appsTitle READ appsTitle NOTIFY changed)
    Q_PROPERTY(QString skillsTitle READ skillsTitle NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(int appsCount READ appsCount NOTIFY changed)
    Q_PROPERTY(int skillsCount READ skillsCount NOTIFY changed)

public:
    explicit AgentScopeSheetModel(QObject *parent = nullptr);
    ~AgentScopeSheetModel() override;

    // The first line of a tool's description, cut after its first sentence and to 110
    // characters ("…" after 109).
    static QString humanLabel(const QString &description);

    QString agentName() const { return m_agent ? m_agent->name : QString(); }
    bool loading() const { return m_loading; }
    bool restricted() const { return m_restricted; }
    bool saving() const { return m_saving; }
    VariantListModel *toolsModel() const { return m_toolRows; }
    VariantListModel *appsModel() const { return m_appRows; }
    VariantListModel *skillsModel() const { return m_skillRows; }
    int appsCount() const { return int(m_appStatus.size()); }
    int skillsCount() const { return int(m_skillStatus.size()); }
    QString toolsTitle() const;
    QString appsTitle() const;
    QString skillsTitle() const;
    QStringList selectedTools() const;
    QStringList selectedApps() const;
    QStringList selectedSkills() const;

    // Opens the sheet for an agent (by id, from the registry's live list).
    Q_INVOKABLE void openFor(const QString &agentId);
    void openForProfile(const AgentProfile &agent);
    Q_INVOKABLE void limit();
    Q_INVOKABLE void removeLimits();
    Q_INVOKABLE void setTool(const QString &name, bool on);
    Q_INVOKABLE void setApp(const QString &key, bool on);
    Q_INVOKABLE void setSkill(const QString &name, bool on);
    // "Done": writes the scope, then `closed`.
    Q_INVOKABLE void save();

    QCoro::Task<void> loadAsync();
    QCoro::Task<bool> saveAsync();

Q_SIGNALS:
    void changed();
    void closed();

private:
    void rebuild();
    bool everyTool() const;
    void choose(QSet<QString> &set, const QString &name, bool on);

    std::optional<AgentProfile> m_agent;
    bool m_loading = true;
    bool m_restricted = false;
    bool m_saving = false;
    QSet<QString> m_tools;
    QSet<QString> m_apps;
    QSet<QString> m_skills;
    QVariantList m_appStatus;
    QVariantList m_skillStatus;
    VariantListModel *m_toolRows = nullptr;
    VariantListModel *m_appRows = nullptr;
    VariantListModel *m_skillRows = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
