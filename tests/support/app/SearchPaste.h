#pragma once

#include "app/kit/SearchField.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace pelidor::test {

// Pastes `text` at the field's cursor as Ctrl+V does, through the clipboard, and lets the
// field finish the change.
inline void pasteInto(QLineEdit *field, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(field, QKeySequence::Paste);
    QCoreApplication::processEvents();
}

// Whether the search field that holds `field` says that its text was cut.
inline bool saysItWasCut(const QLineEdit *field)
{
    const auto *search = qobject_cast<const kit::SearchField *>(field->parentWidget());
    return search && !search->note()->isHidden() && field->accessibleDescription() == kit::SearchField::cutNote;
}

} // namespace pelidor::test
