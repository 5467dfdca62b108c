#pragma once
// The full-screen viewer of a post's pictures (QML CarouselViewerState) and the sheet
// that redoes one slide of a carousel draft (QML CarouselPromptSheetState).
//
// Only a review id beginning with "draft-carousel-" offers regeneration; the viewer
// asks the backend nothing until its prompt sheet first opens. An accepted request
// marks the slide as regenerating and the draft's slides are read again every 6 s (on
// the program's clock) until the slide has a new address and the backend no longer
// names a slot in "regen_slot"; after 40 reads the waiting ends and the old picture stays.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;

// The slide of a slot in a slide info map ("slides", each with "slot"); none when missing.
std::optional<QVariantMap> carouselSlideFor(const std::optional<QVariantMap> &info, int slot);
// "identity" → "Identity", "prior_slide" → "Previous slide", "user_reference" → "Your
// reference", anything else "Reference".
QString carouselRoleLabel(const QString &role);

// The backend calls the viewer makes (tests give their own).
struct CarouselBackend {
    std::function<QCoro::Task<std::optional<QVariantMap>>(QString)> slideInfo;
    std::function<QCoro::Task<std::optional<QString>>(QString, int, QString, QString, QString, QStringList)> regenerate;
};

class CarouselViewerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList urls READ urls WRITE setUrls NOTIFY urlsChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY changed)
    Q_PROPERTY(QString reviewId READ reviewId WRITE setReviewId NOTIFY changed)
    Q_PROPERTY(bool canRegenerate READ canRegenerate NOTIFY changed)
    Q_PROPERTY(int regeneratingSlot READ regeneratingSlot NOTIFY changed)
    Q_PROPERTY(QString counter READ counter NOTIFY changed)

public:
    static constexpr qint64 kPollMs = 6000;
    static constexpr int kPollLimit = 40;

    explicit CarouselViewerState(QObject *parent = nullptr);
    ~CarouselViewerState() override;

    static void setBackend(CarouselBackend backend);
    static void resetBackend();

    QStringList urls() const { return m_urls; }
    // The addresses once, when the viewer opens (with the index asked for first).
    void setUrls(const QStringList &urls);
    int index() const { return m_index; }
    void setIndex(int index);
    QString reviewId() const { return m_reviewId; }
    void setReviewId(const QString &id);
    bool canRegenerate() const { return m_reviewId.startsWith(QLatin1String("draft-carousel-")); }
    // -1 while no slide is being redone.
    int regeneratingSlot() const { return m_regenerating.value_or(-1); }
    QString counter() const;
    std::optional<QVariantMap> slideInfo() const { return m_info; }

    // The slide info, read only when none is held (or when forced).
    QCoro::Task<std::optional<QVariantMap>> ensureSlideInfo(bool force = false);
    // Sends the slide's request; none when accepted, else the words to show.
    QCoro::Task<std::optional<QString>> submit(int slot, QString prompt, QString headline, QString sticker,
                                               QStringList references);
    int pollCount() const { return m_polls; }
    // The viewer closed: the waiting for a redone slide ends (the backend's work goes
    // on), and answers still on their way are dropped.
    Q_INVOKABLE void close();

signals:
    void changed();
    void urlsChanged();

private:
    void startPolling(int slot, QString oldAddress);
    QCoro::Task<void> poll();

    QStringList m_urls;
    int m_index = 0;
    int m_askedIndex = 0;
    QString m_reviewId;
    std::optional<QVariantMap> m_info;
    bool m_loading = false;
    std::optional<int> m_regenerating;
    QString m_oldAddress;
    int m_polls = 0;
    std::unique_ptr<Timer> m_poll;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The prompt sheet of one slide: loads the slide's prompt, title text, caption and
// references, keeps the references the person adds, and submits through the viewer.
class CarouselPromptSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *viewer READ viewer WRITE setViewer NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(int slot READ slot NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString prompt READ prompt NOTIFY loadedFields)
    Q_PROPERTY(QString headline READ headline NOTIFY loadedFields)
    Q_PROPERTY(QString sticker READ sticker NOTIFY loadedFields)
    // Each: {url, label, removable}; the new ones first.
    Q_PROPERTY(QVariantList references READ references NOTIFY changed)
    Q_PROPERTY(bool uploading READ uploading NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    explicit CarouselPromptSheetState(QObject *parent = nullptr);
    ~CarouselPromptSheetState() override;

    QObject *viewer() const;
    void setViewer(QObject *viewer);
    bool loaded() const { return m_loaded; }
    int slot() const { return m_slot; }
    QString heading() const { return QStringLiteral("Slide %1 \u2014 prompt & references").arg(m_slot + 1); }
    QString prompt() const { return m_prompt; }
    QString headline() const { return m_headline; }
    QString sticker() const { return m_sticker; }
    QVariantList references() const;
    QStringList newReferences() const { return m_added; }
    bool uploading() const { return m_uploading; }
    bool submitting() const { return m_submitting; }
    QString error() const { return m_error; }

    // Starts afresh for the viewer's shown page.
    Q_INVOKABLE void open();
    Q_INVOKABLE void addPicked(const QList<QUrl> &files);
    Q_INVOKABLE void removeNew(int index);
    Q_INVOKABLE void submit(const QString &prompt, const QString &headline, const QString &sticker);

signals:
    void changed();
    void loadedFields();
    void accepted();

private:
    QCoro::Task<void> load(quint64 generation);
    QCoro::Task<void> upload(QStringList files);
    QCoro::Task<void> send(QString prompt, QString headline, QString sticker);

    QPointer<CarouselViewerState> m_viewer;
    bool m_loaded = false;
    int m_slot = 0;
    QString m_prompt, m_headline, m_sticker;
    QVariantList m_existing;
    QStringList m_added;
    bool m_uploading = false;
    bool m_submitting = false;
    QString m_error;
    quint64 m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
