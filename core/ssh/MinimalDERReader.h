#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <exception>

namespace pelidor {

// Just enough DER to find the private scalar of a SEC1 EC key: element headers with
// single-byte tags and definite lengths of at most four bytes.
struct MinimalDERReader {
    class DERError : public std::exception
    {
    public:
        const char *what() const noexcept override;
    };

    explicit MinimalDERReader(QByteArray bytes) : bytes(std::move(bytes)) {}

    // Reads the next element's header and returns its tag, leaving `offset` at the value's
    // first byte and its length in `pendingValueLength`. Throws DERError when the header or
    // the value does not fit inside `bytes`.
    quint8 readTag();

    QByteArray bytes;
    qsizetype offset = 0;
    qsizetype pendingValueLength = 0;
};

} // namespace pelidor
