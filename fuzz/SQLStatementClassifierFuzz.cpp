// The classifier answers for any statement the user runs. Its answers must agree with each
// other and with the statement's leading word, must not change when a comment stands in front,
// and its wrappers must hold the statement unchanged.
#include "core/postgres/PostgresSQLDialect.h"
#include "core/sql/SQLStatementClassifier.h"
#include "core/sql/SQLStatementSplitter.h"
#include "fuzz/FuzzCheck.h"

#include <cstdint>
#include <cstdlib>

using namespace pelidor;
namespace Classifier = SQLStatementClassifier;

namespace {

using fuzz::check;

// One statement's answers gathered in one value, so that the defaulted comparison covers them all
// when a comment is put in front.
struct Answers {
    std::optional<QString> leading;
    bool returnsRows;
    bool wrappable;
    bool readOnly;
    TransactionEffect effect;
    QList<SettingChange> settings;

    bool operator==(const Answers &) const = default;
};

Answers answersFor(const QString &statement)
{
    // The order must follow the fields of Answers: three neighbouring fields are bool, so a swap
    // among them would still compile.
    return {Classifier::leadingKeyword(statement),    Classifier::normallyReturnsRows(statement),
            Classifier::isWrappable(statement),       Classifier::isReadOnly(statement),
            Classifier::transactionEffect(statement), Classifier::settingChanges(statement)};
}

void checkStatement(const QString &statement)
{
    const Answers answers = answersFor(statement);
    if (!answers.leading) {
        // Without a leading word there is nothing to run: no rows, not wrappable, read-only, no
        // transaction effect and no settings.
        check(answers == Answers{std::nullopt, false, false, true, TransactionEffect::None, {}});
    } else {
        const QString &leading = *answers.leading;
        check(!leading.isEmpty() && leading == leading.toUpper());
        check(!answers.wrappable || answers.returnsRows);
        const TransactionControl control = Classifier::transactionControl(statement);
        check(control.effect == answers.effect);
        // Holds in one direction only: an effect implies one of these words, but START, COMMIT,
        // ROLLBACK or PREPARE may lead a statement without one. The next check demands an effect
        // for BEGIN, END and ABORT.
        if (answers.effect != TransactionEffect::None)
            check(leading == u"BEGIN" || leading == u"START" || leading == u"COMMIT" || leading == u"END"
                  || leading == u"ROLLBACK" || leading == u"ABORT" || leading == u"PREPARE");
        if (leading == u"BEGIN" || leading == u"END" || leading == u"ABORT")
            check(answers.effect != TransactionEffect::None);
        if (control.chained)
            check(answers.effect == TransactionEffect::Commit || answers.effect == TransactionEffect::Rollback);
        // Prepare is left out, so a statement with that effect may be classified either way.
        if (answers.effect != TransactionEffect::None && answers.effect != TransactionEffect::Prepare)
            check(answers.readOnly);
        for (const SettingChange &change : answers.settings) {
            // The name is empty exactly when everything is reset; other kinds must name their
            // setting, and only Set may carry values.
            check((change.kind == SettingChange::Kind::ResetAll) == change.name.isEmpty());
            check(change.name == change.name.toLower());
            check(change.kind == SettingChange::Kind::Set || !change.values);
        }
    }
    // A comment in front changes nothing.
    check(answersFor(QStringLiteral("-- note\n") + statement) == answers);
    // Comments nest: the depth goes 1, 2, 1, 0. A scan ending at the first closing mark would take
    // the second for the statement's start.
    check(answersFor(QStringLiteral("/* a /* b */ */ ") + statement) == answers);

    const PostgresSQLDialect dialect;
    const QString more = Classifier::moreRowsSQL(statement, 500, 50, dialect);
    // The line break before the closing parenthesis matters: a statement ending in a "--" comment
    // would otherwise swallow it. Here 50 rows are asked for after the first 500.
    check(more
          == QStringLiteral("SELECT * FROM (\n") + statement
                 + QStringLiteral("\n) AS \"_pelidor_more\" LIMIT 50 OFFSET 500"));
    check(Classifier::rowSQL(statement, 0, dialect).endsWith(QStringLiteral(" LIMIT 1")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    checkStatement(text);
    // The whole input was checked as a single statement above, even if it holds several; now each
    // piece the splitter cuts is checked alone.
    for (const SQLStatement &statement : SQLStatementSplitter::statements(text))
        checkStatement(statement.text);
    return 0;
}
