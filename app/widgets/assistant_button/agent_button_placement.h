#pragma once
// Where the floating assistant button sits. The place is process-wide (every
// screen's button shows the same one), remembered in the preferences store under
// "ai_button_x_position" and "ai_button_y_position" (logical pixels, both needed),
// changed by dragging and put back in its corner by a long press.
//
// agentButtonCovers counts the parts of the interface that cover the button's area
// (the open menu drawer, for one); while it is 1 or more the button fades out and
// takes no touches. AgentButtonCover items raise and lower it.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace qm {

// Everything the button's place depends on, in logical pixels. The design sizes
// (58 w, margins 8 w and 16 w, player allowances 150 h and 70 h) arrive scaled.
struct AgentButtonGeometry {
    QSizeF screen;
    double topInset = 0;
    double bottomInset = 0;
    double scaleWidth = 1;
    double scaleHeight = 1;
    bool musicPlayerVisible = false;
    bool customPosition = false;
    QPointF storedPosition;
};

struct AgentButtonLayout {
    bool fits = false; // false: the screen is too small, no button
    double size = 0;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    QPointF defaultPosition;
    QPointF shown; // where the button is drawn

    QPointF clamp(QPointF p) const;
};

AgentButtonLayout agentButtonLayout(const AgentButtonGeometry &g);

class AgentButtonPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QPointF position READ position NOTIFY positionChanged)
    Q_PROPERTY(bool customPosition READ customPosition NOTIFY positionChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(int agentButtonCovers READ agentButtonCovers NOTIFY agentButtonCoversChanged)
    // Whether the music mini player shows (set by the music library's controller).
    Q_PROPERTY(
        bool musicPlayerVisible READ musicPlayerVisible WRITE setMusicPlayerVisible NOTIFY musicPlayerVisibleChanged)

public:
    static constexpr const char *kXKey = "ai_button_x_position";
    static constexpr const char *kYKey = "ai_button_y_position";
    static constexpr int kResetSnackMs = 2000;

    static AgentButtonPlacement &instance();
    static AgentButtonPlacement *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
    // Tests: back to the state of a fresh process.
    static void resetInstanceForTests();

    QPointF position() const { return m_position; }
    bool customPosition() const { return m_custom; }
    bool loaded() const { return m_loaded; }
    int agentButtonCovers() const { return m_covers; }
    bool musicPlayerVisible() const { return m_musicPlayerVisible; }
    void setMusicPlayerVisible(bool visible);

    // Reads the stored place once per process (later calls do nothing).
    Q_INVOKABLE void loadSavedPosition();

    // The layout for a screen of width x height with the given insets and design
    // scale factors: {fits, size, minX, maxX, minY, maxY, defaultX, defaultY, x, y}.
    Q_INVOKABLE QVariantMap layout(double width, double height, double topInset, double bottomInset, double scaleWidth,
                                   double scaleHeight) const;

    // Dragging: begin from the current place (or the clamped default), then move by
    // the drag's offset within the bounds; the end stores the place.
    Q_INVOKABLE void beginDrag(const QVariantMap &layout);
    Q_INVOKABLE void dragBy(double dx, double dy, const QVariantMap &layout);
    Q_INVOKABLE void endDrag();
    // Long press: forget the stored place and go back to the default.
    Q_INVOKABLE void resetToDefault(const QVariantMap &layout);

    void raiseCover();
    void lowerCover();

Q_SIGNALS:
    void positionChanged();
    void loadedChanged();
    void agentButtonCoversChanged();
    void musicPlayerVisibleChanged();

private:
    AgentButtonPlacement() = default;
    AgentButtonGeometry geometry(double width, double height, double topInset, double bottomInset, double scaleWidth,
                                 double scaleHeight) const;

    QPointF m_position;
    QPointF m_dragStart;
    bool m_custom = false;
    bool m_loaded = false;
    bool m_loadingStarted = false;
    int m_covers = 0;
    bool m_musicPlayerVisible = false;
};

// Counts as one cover of the assistant button while it is shown: one frame after it
// appears in a window it raises agentButtonCovers; when it is hidden, leaves the
// window or is destroyed it lowers it again after the current event.
class AgentButtonCover : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool counting READ counting NOTIFY countingChanged)

public:
    explicit AgentButtonCover(QQuickItem *parent = nullptr);
    ~AgentButtonCover() override;

    bool counting() const { return m_counted; }

Q_SIGNALS:
    void countingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void componentComplete() override;

private:
    void refresh();
    bool shown() const;
    void setCounted(bool counted);

    bool m_counted = false;
    QPointer<QQuickWindow> m_waitingOn;
    QMetaObject::Connection m_frameConnection;
};

} // namespace qm
