#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace pelidor {

// Turns a file read in chunks into text without ever splitting a UTF-8 sequence: a chunk that
// ends inside a sequence keeps those bytes back for the next one. Ill-formed bytes either become
// U+FFFD (one per maximal ill-formed subpart, as Unicode recommends) or end the text, and the
// decoder then tells where they are. Call decode() for each chunk, then finish() once.
class UTF8StreamDecoder
{
public:
    enum class ByteOrderMark {
        Keep, // U+FEFF at the start is text like any other character
        Drop, // one U+FEFF at the very start of the stream is left out
    };
    enum class IllFormed {
        Repair, // each maximal ill-formed subpart becomes U+FFFD; decoding never fails
        // The first ill-formed sequence, or a NUL byte, ends the text: what comes before it comes
        // out, nothing after it, and fault() says where it is. No PostgreSQL text holds U+0000
        // (the server refuses the byte as it refuses an ill-formed sequence), and a file of
        // UTF-16 without its byte-order mark is ASCII with a NUL byte beside every letter.
        Stop,
    };

    // Where the bytes stopped being UTF-8 text.
    struct Fault {
        // The line it is on, counting from 1: every LF, CR LF or lone CR before it ends a line,
        // inside a quoted field too, as a text editor counts them.
        qint64 line = 1;
        QByteArray bytes; // the ill-formed sequence as far as it went, or the NUL byte

        friend bool operator==(const Fault &, const Fault &) = default;
    };

    explicit UTF8StreamDecoder(ByteOrderMark byteOrderMark = ByteOrderMark::Keep,
                               IllFormed illFormed = IllFormed::Repair)
        : m_dropByteOrderMark(byteOrderMark == ByteOrderMark::Drop)
        , m_stopAtFault(illFormed == IllFormed::Stop)
    {}

    // The text of every complete sequence so far, bytes held back last time first (up to the
    // fault, when the decoder stops at one).
    QString decode(QByteArrayView chunk);
    // The text of whatever is still held back: a sequence cut short becomes U+FFFD, or is the
    // fault.
    QString finish();

    // The bytes held back: at most three after decode().
    const QByteArray &pending() const { return m_pending; }
    // The first fault met, when the decoder stops at one.
    const std::optional<Fault> &fault() const { return m_fault; }

    // How many leading bytes of `bytes` can be decoded now: all of them, less a lead byte near
    // the end whose sequence the buffer does not complete (with its continuation bytes).
    // Continuation bytes without a lead are not held back.
    static qsizetype completePrefixCount(QByteArrayView bytes);

    // The whole text of `bytes`, ill-formed parts repaired.
    static QString decodeRepairing(QByteArrayView bytes);

private:
    QString decodeComplete(QByteArrayView bytes);
    QString started(QString text);

    QByteArray m_pending;
    // Still true while no text has come out and a leading byte-order mark is to be dropped.
    bool m_dropByteOrderMark;
    const bool m_stopAtFault;
    // Counted only when stopping at a fault, to name its line.
    qint64 m_lineBreaks = 0;
    bool m_afterCR = false; // the bytes counted so far end with CR: an LF next is part of its break
    std::optional<Fault> m_fault;
};

} // namespace pelidor
