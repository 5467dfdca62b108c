#pragma once
// The layout of WrapAroundText: a text that runs beside a figure for its first
// lines and continues at full width below it. This object measures the text and
// tells the view where to split it; WrapAroundText.qml places the pieces.

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class WrapAroundLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // Inputs.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY inputsChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY inputsChanged)
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY inputsChanged)
    Q_PROPERTY(qreal gap READ gap WRITE setGap NOTIFY inputsChanged)
    Q_PROPERTY(qreal minFigureWidth READ minFigureWidth WRITE setMinFigureWidth NOTIFY inputsChanged)
    Q_PROPERTY(qreal maxFigureWidth READ maxFigureWidth WRITE setMaxFigureWidth NOTIFY inputsChanged)
    // The most lines of the text below the figure; 0 for no limit.
    Q_PROPERTY(int restMaxLines READ restMaxLines WRITE setRestMaxLines NOTIFY inputsChanged)

    // Results.
    Q_PROPERTY(bool besideFigure READ besideFigure NOTIFY layoutChanged)
    Q_PROPERTY(qreal figureWidth READ figureWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal figureHeight READ figureHeight NOTIFY layoutChanged)
    Q_PROPERTY(qreal lineHeight READ lineHeight NOTIFY layoutChanged)
    Q_PROPERTY(QString head READ head NOTIFY layoutChanged)
    Q_PROPERTY(QString rest READ rest NOTIFY layoutChanged)
    Q_PROPERTY(bool restOverflows READ restOverflows NOTIFY layoutChanged)

public:
    static constexpr int kLinesBeside = 9;
    static constexpr qreal kWidthFraction = 0.47;
    static constexpr qreal kMinTextWidth = 96;

    explicit WrapAroundLayout(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    qreal availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(qreal width);
    qreal gap() const { return m_gap; }
    void setGap(qreal gap);
    qreal minFigureWidth() const { return m_minFigureWidth; }
    void setMinFigureWidth(qreal width);
    qreal maxFigureWidth() const { return m_maxFigureWidth; }
    void setMaxFigureWidth(qreal width);
    int restMaxLines() const { return m_restMaxLines; }
    void setRestMaxLines(int lines);

    // True for the form with the text beside the figure, false for the stacked
    // form (figure at full width, then the whole text).
    bool besideFigure() const { return m_besideFigure; }
    qreal figureWidth() const { return m_figureWidth; }
    qreal figureHeight() const { return m_figureHeight; }
    qreal lineHeight() const { return m_lineHeight; }
    QString head() const { return m_head; }
    QString rest() const { return m_rest; }
    bool restOverflows() const { return m_restOverflows; }

    // The width of the text beside the figure.
    qreal textWidthBeside() const;

Q_SIGNALS:
    void inputsChanged();
    void layoutChanged();

private:
    void relayout();
    int lineCount(const QString &text, qreal width, int *endOfLine = nullptr, int lineIndex = -1) const;

    QString m_text;
    QFont m_font;
    qreal m_availableWidth = 0;
    qreal m_gap = 12;
    qreal m_minFigureWidth = 80;
    qreal m_maxFigureWidth = 200;
    int m_restMaxLines = 0;

    bool m_besideFigure = false;
    qreal m_figureWidth = 0;
    qreal m_figureHeight = 0;
    qreal m_lineHeight = 0;
    QString m_head;
    QString m_rest;
    bool m_restOverflows = false;
};

} // namespace qm
