#pragma once
// "What I know about you": the life model the current avatar keeps about the person
// (users/{uid}/avatar_memory/{avatarId}, rewritten every night elsewhere), read once
// when the screen opens. The person may correct or forget a held truth in place; the
// whole truths list is written back with a merge and nothing else of the document
// changes.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace qm {

class LifeModelController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Shown alone in place of the content ("Sign in to see your life model.", "Could
    // not load: …"); empty otherwise.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // No life model yet: the empty state.
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // Four {"value", "label"}: threads, moments, truths, people.
    Q_PROPERTY(QVariantList stats READ stats NOTIFY changed)
    Q_PROPERTY(QString identity READ identity NOTIFY changed)
    // {"label", "trend", "summary"}
    Q_PROPERTY(QVariantList areas READ areas NOTIFY changed)
    // {"initial", "line", "dynamic", "story"}
    Q_PROPERTY(QVariantList people READ people NOTIFY changed)
    // {"title", "status", "active", "arc", "feeling"}
    Q_PROPERTY(QVariantList threads READ threads NOTIFY changed)
    // The held (not retracted) truths: {"index" (in the stored list), "kind", "text"}.
    Q_PROPERTY(QVariantList truths READ truths NOTIFY changed)
    Q_PROPERTY(QStringList insights READ insights NOTIFY changed)
    // The first twelve: {"text", "line"} (the date, then " · " and the feeling).
    Q_PROPERTY(QVariantList memories READ memories NOTIFY changed)
    // The questions not asked yet.
    Q_PROPERTY(QStringList curiosities READ curiosities NOTIFY changed)

public:
    static constexpr int kMemoriesShown = 12;

    explicit LifeModelController(QObject *parent = nullptr);
    ~LifeModelController() override;

    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    bool empty() const { return !m_loading && m_error.isEmpty() && m_model.isEmpty(); }
    QString subtitle() const;
    QVariantList stats() const;
    QString identity() const;
    QVariantList areas() const;
    QVariantList people() const;
    QVariantList threads() const;
    QVariantList truths() const;
    QStringList insights() const;
    QVariantList memories() const;
    QStringList curiosities() const;

    // Reads the document once; a later call does nothing.
    Q_INVOKABLE void load();
    // A held truth (by its place in the stored list) with a new text; a blank text
    // changes nothing.
    Q_INVOKABLE void saveTruth(int index, const QString &text);
    // A held truth retracted now.
    Q_INVOKABLE void forgetTruth(int index);

    // The agent chat's arguments for talking a held truth over (its text as loaded):
    // the chat opens on a new conversation whose first message, the agent's, quotes
    // it and asks what is actually true.
    Q_INVOKABLE QVariantMap correctInChat(const QString &truthText) const { return correctionChat(truthText); }
    // The same for an open question: the agent's first message is the question.
    Q_INVOKABLE QVariantMap answerCuriosity(const QString &question) const { return answerChat(question); }

    // ---- the rules, as plain functions ----
    static QVariantMap correctionChat(const QString &truthText);
    static QVariantMap answerChat(const QString &question);
    static QVariantList listOfMaps(const QVariant &value);
    static QString areaLabel(const QString &key);
    static QString subtitleFor(const QVariantMap &meta, const QDateTime &now);
    static bool isRetracted(const QVariantMap &truth);

Q_SIGNALS:
    void changed();

private:
    void writeTruths(QVariantList truths);

    bool m_loading = true;
    bool m_started = false;
    QString m_error;
    QVariantMap m_model;
    QVariantMap m_meta;
    std::optional<QString> m_path;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
