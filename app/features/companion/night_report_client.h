#pragma once
// The night reports on the main backend (the last seven nights, and feedback on a
// finding), what the report views share across the program (the live line of a
// running night shift, the count of stored reports, whether the panel is folded),
// and the one way their links leave the program.

#include "features/companion/night_report_view.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QJSEngine;
class QQmlEngine;

#include <qcoro/qcorotask.h>

namespace qm {

class NightReportClient {
public:
    static constexpr qint64 kHistoryTimeoutMs = 20'000;

    // The nights, latest first; none when the backend could not be read.
    static QCoro::Task<std::optional<QList<NightRecord>>> history();
    // Whether the backend took the feedback (status 200).
    static QCoro::Task<bool> sendFeedback(QString date, int index, QString value);
    // Opens a finding's link in the person's browser: only http and https addresses
    // with a host (the model wrote them from web pages); false for anything else.
    static bool openLink(const QString &url);
    // Where links go (tests record them; empty: the program's browser opener).
    static std::function<bool(const QUrl &)> &opener();
    // Puts text on the clipboard.
    static void copy(const QString &text);
};

// Process-wide state of the night shift as the report views see it: the companion's
// live line and stored reports (followed from NightShift), and whether the panel is
// folded (opening the report from a notification unfolds it).
class NightShiftState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(NightPanelState)
    QML_SINGLETON
    Q_PROPERTY(QString live READ live NOTIFY liveChanged)
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY collapsedChanged)

public:
    // Follows the companion's night shift (its live line and stored reports).
    NightShiftState();
    static NightShiftState &instance();
    static NightShiftState *create(QQmlEngine *, QJSEngine *);
    // Whether the night report panel belongs above the conversation: the companion's
    // thread ("chat_companion", with or without "c_legacy_").
    Q_INVOKABLE static bool showPanelFor(const QString &conversationId);

    // The running shift's current step; empty while none runs.
    QString live() const { return m_live; }
    void setLive(const QString &line);
    int revision() const { return m_revision; }
    // A night's report has been stored.
    void noteStored();
    bool collapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);
    void resetForTests();

Q_SIGNALS:
    void liveChanged();
    void revisionChanged();
    void collapsedChanged();

private:
    QString m_live;
    int m_revision = 0;
    bool m_collapsed = false;
};

} // namespace qm
