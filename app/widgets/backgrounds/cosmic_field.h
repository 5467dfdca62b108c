#pragma once
// A field of slowly rising particles (soft dots, four-pointed stars and crescents),
// each a scene-graph sprite cut from a sprite sheet built once per process (the
// field keeps no picture of its own size). It ticks on a 33 ms timer while its gate
// allows, takes no pointer input and fills its parent.

#include "widgets/backgrounds/animation_gate.h"

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace qm {

class Timer;

struct CosmicParticle {
    enum Kind { Dot = 0, Star = 1, Crescent = 2 };
    Kind kind = Dot;
    double x = 0;    // fraction of the width
    double y = 0;    // starting fraction of the height
    double size = 0; // logical pixels
    int red = 0, green = 0, blue = 0;
    double alpha = 0;  // peak opacity
    double drift = 0;  // horizontal travel over one life
    double period = 0; // seconds
    double phase = 0;  // seconds, <= 0
    double cos = 1, sin = 0;

    // The deterministic particles 0 .. count-1.
    static std::vector<CosmicParticle> field(int count);
};

// One sprite of a frame: where and how the cell is drawn.
struct CosmicSprite {
    int particle = 0;
    double x = 0, y = 0; // centre
    double scale = 1;
    double opacity = 0;
    QRgb color = 0; // ARGB with the opacity in the alpha byte
};

// Lays out the visible sprites of frame t (seconds) on a W x H canvas into `out`
// (resized only when too small) and returns how many were written.
int layoutCosmicFrame(const std::vector<CosmicParticle> &particles, double width, double height, double t, bool light,
                      std::vector<CosmicSprite> &out);

// The process-wide white sprite sheet: 192 x 64, cells dot, star, crescent.
const QImage &cosmicAtlas();
// The sheet the field draws from: one row per tint (the three dark-mode colours,
// then light mode's navy), 192 x 256.
const QImage &cosmicTintedAtlas();

class CosmicField : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    // The subtree's animation switch.
    Q_PROPERTY(bool animate READ animate WRITE setAnimate NOTIFY animateChanged)
    // Cleared by a navigator while the page is covered.
    Q_PROPERTY(bool pageOnTop READ pageOnTop WRITE setPageOnTop NOTIFY pageOnTopChanged)
    // Light brightness draws every particle in navy with normal blending.
    Q_PROPERTY(bool lightMode READ lightMode WRITE setLightMode NOTIFY lightModeChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(double clock READ clock NOTIFY clockChanged)
    Q_PROPERTY(int drawnSprites READ drawnSprites NOTIFY framePainted)

public:
    explicit CosmicField(QQuickItem *parent = nullptr);
    ~CosmicField() override;

    int count() const { return int(m_particles.size()); }
    void setCount(int count);
    bool animate() const { return m_gate->animate(); }
    void setAnimate(bool animate);
    bool pageOnTop() const { return m_gate->pageOnTop(); }
    void setPageOnTop(bool onTop);
    bool lightMode() const { return m_light; }
    void setLightMode(bool light);
    bool running() const;
    double clock() const { return m_clock; }
    int drawnSprites() const { return m_drawn; }

Q_SIGNALS:
    void countChanged();
    void animateChanged();
    void pageOnTopChanged();
    void lightModeChanged();
    void runningChanged();
    void clockChanged();
    void framePainted();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void reconsider();
    void onTick();
    void fillParent();

    AnimationGate *m_gate = nullptr;
    Timer *m_timer = nullptr;
    // The parent's size changes this field follows.
    QMetaObject::Connection m_followWidth;
    QMetaObject::Connection m_followHeight;
    std::vector<CosmicParticle> m_particles;
    std::vector<CosmicSprite> m_sprites;
    double m_clock = 0;
    qint64 m_stopwatchStartMs = 0;
    bool m_light = false;
    int m_drawn = 0;
};

} // namespace qm
