#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace pelidor {

// Turns a file read in chunks into text without ever splitting a UTF-8 sequence: a chunk that
// ends inside a sequence keeps those bytes back for the next one. Ill-formed bytes become
// U+FFFD (one per maximal ill-formed subpart, as Unicode recommends); decoding never fails.
// Call decode() for each chunk, then finish() once.
class UTF8StreamDecoder
{
public:
    enum class ByteOrderMark {
        Keep, // U+FEFF at the start is text like any other character
        Drop, // one U+FEFF at the very start of the stream is left out
    };

    explicit UTF8StreamDecoder(ByteOrderMark byteOrderMark = ByteOrderMark::Keep)
        : m_dropByteOrderMark(byteOrderMark == ByteOrderMark::Drop)
    {}

    // The text of every complete sequence so far, bytes held back last time first.
    QString decode(QByteArrayView chunk);
    // The text of whatever is still held back (a sequence cut short becomes U+FFFD).
    QString finish();

    // The bytes held back: at most three after decode().
    const QByteArray &pending() const { return m_pending; }

    // How many leading bytes of `bytes` can be decoded now: all of them, less a lead byte near
    // the end whose sequence the buffer does not complete (with its continuation bytes).
    // Continuation bytes without a lead are not held back.
    static qsizetype completePrefixCount(QByteArrayView bytes);

    // The whole text of `bytes`, ill-formed parts repaired.
    static QString decodeRepairing(QByteArrayView bytes);

private:
    QString started(QString text);

    QByteArray m_pending;
    // Still true while no text has come out and a leading byte-order mark is to be dropped.
    bool m_dropByteOrderMark;
};

} // namespace pelidor
