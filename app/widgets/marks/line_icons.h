#pragma once
// Small vector icons drawn from stroke markup in a 24 x 24 box: QmIcon (markup given
// by the caller), QmNavGlyph and EditorGlyph (named glyphs), and the filled
// VerifiedBadge. Each is a square item of `size` logical pixels.
//
// An icon is drawn once per look (its path, stroke, box, pixel size and colour) into a
// picture shared by every icon of its window that looks the same, and shown as an image
// node over that picture's texture, which the scene graph packs with the window's other
// small pictures into one atlas: a page of a hundred icons holds one texture, not a
// picture and a texture for each.

#include <QColor>
#include <QObject>
#include <QPainterPath>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace qm {

// The stroke markup of an editor surface's glyph ("board", "video", "studio",
// "music", "image"; trimmed, any case), or an empty string.
QString editorGlyphMarkup(const QString &surface);
// Whether the name is one of the editor surfaces (it has an EditorGlyph).
bool isEditorSurface(const QString &name);
// The stroke markup of a navigation glyph ("lotus"), or an empty string.
QString navGlyphMarkup(const QString &name);
// The stroke width QmIcon uses at a size: 1.9 up to 15, 1.75 below 28, else 1.6.
double qmIconStrokeWidth(double size);

// Draws a path from markup in a 24 x 24 view box scaled to the item's square.
// Registered without a name so that QML knows the icons below are items with a
// size and a colour. They name it with its namespace: Qt 6.4's type registrar does
// not find an unqualified base class inside a namespace.
class VectorIconItem : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Whether anything is drawn (false for an unknown glyph name).
    Q_PROPERTY(bool hasGlyph READ hasGlyph NOTIFY glyphChanged)

public:
    explicit VectorIconItem(QQuickItem *parent = nullptr);

    qreal size() const { return m_size; }
    void setSize(qreal size);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool hasGlyph() const { return !m_path.isEmpty(); }

    // Draws the glyph over the item's box (width x height in logical pixels) with the
    // painter (the shared picture is drawn through it).
    void paint(QPainter *painter) const;

Q_SIGNALS:
    void sizeChanged();
    void colorChanged();
    void glyphChanged();

protected:
    void setMarkup(const QString &markup);
    virtual double currentStrokeWidth() const = 0;
    virtual bool filled() const { return false; }
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    qreal m_size = 24;
    QColor m_color = Qt::white;
    QString m_markup;
    QPainterPath m_path;
};

class QmIcon : public qm::VectorIconItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString markup READ markup WRITE setIconMarkup NOTIFY markupChanged)
    Q_PROPERTY(double strokeWidth READ strokeWidth NOTIFY sizeChanged)

public:
    explicit QmIcon(QQuickItem *parent = nullptr);
    QString markup() const { return m_markup; }
    void setIconMarkup(const QString &markup);
    double strokeWidth() const { return qmIconStrokeWidth(size()); }

Q_SIGNALS:
    void markupChanged();

protected:
    double currentStrokeWidth() const override { return strokeWidth(); }

private:
    QString m_markup;
};

class QmNavGlyph : public qm::VectorIconItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(double strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)

public:
    explicit QmNavGlyph(QQuickItem *parent = nullptr);
    QString name() const { return m_name; }
    void setName(const QString &name);
    double strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(double width);

Q_SIGNALS:
    void nameChanged();
    void strokeWidthChanged();

protected:
    double currentStrokeWidth() const override { return m_strokeWidth; }

private:
    QString m_name;
    double m_strokeWidth = 1.75;
};

class EditorGlyph : public qm::VectorIconItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString surface READ surface WRITE setSurface NOTIFY surfaceChanged)

public:
    explicit EditorGlyph(QQuickItem *parent = nullptr);
    QString surface() const { return m_surface; }
    void setSurface(const QString &surface);

Q_SIGNALS:
    void surfaceChanged();

protected:
    double currentStrokeWidth() const override { return 2.6; }

private:
    QString m_surface;
};

// The filled "verified" badge (a rosette with a check mark cut out).
class VerifiedBadge : public qm::VectorIconItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit VerifiedBadge(QQuickItem *parent = nullptr);

protected:
    double currentStrokeWidth() const override { return 0; }
    bool filled() const override { return true; }
};

// isEditorSurface for QML: EditorSurfaces.isEditorSurface(name).
class EditorSurfaces : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE bool isEditorSurface(const QString &name) const { return qm::isEditorSurface(name); }
};

} // namespace qm
