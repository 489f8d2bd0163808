/*
 * Converts between typed text and a list of names, with m_list holding the list last typed or set.
 * A keystroke is parsed and announced when the result differs from m_list. A list from outside is
 * stored first, then written into the text if the text means something else.
 */
#include "app/structureview/CommaListField.h"

#include "app/base/LiftLengthLimit.h"

namespace pelidor {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimmedOfBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

CommaListField::CommaListField(const QString &placeholder, const QStringList &list, QWidget *parent)
    : QLineEdit(parent)
    , m_list(list)
{
    liftLengthLimit(this);
    setText(join(list));
    setPlaceholderText(placeholder);
    connect(this, &QLineEdit::textEdited, this, &CommaListField::textWasEdited);
}

QStringList CommaListField::parse(const QString &text)
{
    QStringList names;
    for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = trimmedOfBlanks(piece);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

QString CommaListField::join(const QStringList &list)
{
    return list.join(QStringLiteral(", "));
}

// A list holding the one name "a,b" joins to "a,b" and parses to two names, so it does not
// survive.
bool CommaListField::survives(const QStringList &list)
{
    return parse(join(list)) == list;
}

void CommaListField::setList(const QStringList &list)
{
    m_list = list;
    if (parse(text()) != list)
        setText(join(list));
}

void CommaListField::textWasEdited(const QString &text)
{
    const QStringList parsed = parse(text);
    if (parsed == m_list)
        return;
    // Stored before the signal, so a listener that reads list() gets the new names.
    m_list = parsed;
    Q_EMIT listEdited(parsed);
}

} // namespace pelidor
