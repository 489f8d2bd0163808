#pragma once

#include <QString>

#include <exception>

namespace pelidor {

// An export whose statement, run again at the user's word, was cancelled while it ran: what
// became of the statement, as the sheet says it ("Cancelled: the statement was stopped on the
// server and nothing it did stays; no file was written.").
class ExportRerunCancelled : public std::exception
{
public:
    explicit ExportRerunCancelled(QString text) : m_text(std::move(text)) {}

    const char *what() const noexcept override { return "the export's statement was cancelled"; }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

} // namespace pelidor
