#pragma once
// The chat's live answer as the screen reads it. While a turn streams, the answer only
// grows at its end; now and then it is replaced instead (a saved reply read back, a
// stopped turn sealed, a full answer in place of the pieces). The text counts those
// replacements, so that a reader that keeps the count and the length it last read
// knows, without comparing any text, that only what lies past that length is new.

#include <QString>
#include <QStringView>

namespace qm {

class GrowingText {
public:
    // Replaces the text (a rewrite), unless it has the same words (a turn's end gives its
    // whole answer again, as long as the pieces it came in) or goes on from them (the
    // whole answer given at the end while its last piece had not been added yet): that
    // is this text, or this text grown, and what lies past the old length is the new
    // part. Either way the given string is taken, so that the answer is held once (the
    // turn's end hands over its own copy of the words) and the pieces' copy is let go.
    GrowingText &operator=(const QString &text) {
        if (!m_text.isNull() && text.size() >= m_text.size() &&
            (m_text.isSharedWith(text) || QStringView(text).first(m_text.size()) == QStringView(m_text))) {
            m_text = text;
            return *this;
        }
        m_text = text;
        ++m_rewrites;
        return *this;
    }
    void clear() {
        m_text.clear();
        ++m_rewrites;
    }
    // Adds piece at the end of source and takes the result. When this text was source,
    // that is this text grown, not a rewrite. Its own hold on source is let go first,
    // so that source grows in place rather than being copied whole on every piece.
    void appendThrough(QString &source, QStringView piece) {
        const bool same = m_text.isSharedWith(source);
        m_text = QString();
        source.append(piece);
        m_text = source;
        if (!same)
            ++m_rewrites;
    }

    const QString &text() const { return m_text; }
    operator const QString &() const { return m_text; }
    // How many times the text was replaced rather than added to.
    quint64 rewrites() const { return m_rewrites; }

private:
    QString m_text;
    quint64 m_rewrites = 0;
};

} // namespace qm
