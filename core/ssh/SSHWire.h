#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <exception>

namespace pelidor::SSHWire {

// The buffer ended before the value being read. Carries no text of its own; what() is the
// generic description of an error value.
class WireError : public std::exception
{
public:
    enum class Kind { Truncated };

    explicit WireError(Kind kind = Kind::Truncated) : m_kind(kind) {}
    static WireError truncated() { return WireError(Kind::Truncated); }

    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;

    friend bool operator==(const WireError &a, const WireError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

// The pieces of the SSH binary encoding that our own code reads and writes: the 32-bit unsigned
// integer, most significant byte first, and the string (a 32-bit length, then that many bytes).
void appendUInt32(quint32 value, QByteArray &buffer);
// Byte strings longer than 4,294,967,295 bytes cannot be encoded; no caller builds one.
void appendString(QByteArrayView bytes, QByteArray &buffer);

// Both read at `position`, counted from the first byte of `buffer`, and advance it past what
// they read. readString has already moved past the length field when its second check fails.
quint32 readUInt32(QByteArrayView buffer, qsizetype &position);
QByteArray readString(QByteArrayView buffer, qsizetype &position);

} // namespace pelidor::SSHWire
