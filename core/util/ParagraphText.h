#pragma once

#include <QString>

// A text as a text document holds it, and an edit made there put back into the text. A document
// makes each line break (LF, CR LF, CR, U+2029) a break between its paragraphs, and gives its
// plain text back with LF for each and with U+2028 and no-break spaces changed too; an editor that
// hands that text over would change characters the user never touched.
namespace pelidor::ParagraphText {

// The text with each LF, CR LF, CR and U+2029 as one U+2029, as a document holds it (its raw
// text); every other character as it is.
QString held(const QString &text);

// `text` with the edit that made `edited` out of held(text) put in: the characters before and
// after the part that differs are the text's own, line breaks included; the part that differs is
// `edited`'s, with its paragraph and line separators as LF (what Return and Shift+Return type).
QString merged(const QString &text, const QString &edited);

} // namespace pelidor::ParagraphText
