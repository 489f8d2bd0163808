// The confirmation before data-changing work: when it asks, when it refuses, and its texts.
#include "WorkspaceTestSupport.h"

#include "core/ddl/TableDraft.h"
#include "core/workspace/ProductionConfirmation.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

namespace pelidor::test {
namespace {

// A coroutine with nothing to wait for: it wraps a fixed bool in the task type that the asking
// callback has to return. The bool is taken by value, so the task depends on nothing in the
// caller.
QCoro::Task<bool> answered(bool proceeds)
{
    co_return proceeds;
}

// One shared question, so the test can check by equality that confirm() hands the caller's
// question to the asking callback unchanged.
const ProductionQuestion question = ProductionConfirmation::runQuestion(2);

// The tag is read when the work is about to start and again once the question is answered; the
// answer counts only for a connection that is still there.
TEST(ProductionConfirmation, AsksOnlyOnProductionAndRefusesOnceTheConnectionIsGone)
{
    using Tag = std::optional<EnvironmentTag>;
    // The first fields drive the fake callbacks and the last three are the expected outcome:
    // whether the question was put, whether the refusal callback ran, and what confirm() returned.
    struct Case {
        const char *name;
        Tag tag;
        bool proceeds;      // the answer, when asked
        Tag tagWhileAsking; // what the tag has become when the answer comes
        bool asked, told, confirmed;
    };
    // Unused answers are set against the expected result, so it cannot come from them: the unasked
    // tags carry a "no" yet confirm, and "gone before" carries a "yes" yet fails. Re-tagging to
    // Dev during the question still confirms, since the second reading asks whether there is a tag
    // and not which one. Once the connection is gone, a "yes" brings the refusal, while a "no"
    // ends the matter without one.
    const Case cases[] = {
        {"local runs unasked", EnvironmentTag::Local, false, EnvironmentTag::Local, false, false, true},
        {"dev runs unasked", EnvironmentTag::Dev, false, EnvironmentTag::Dev, false, false, true},
        {"staging runs unasked", EnvironmentTag::Staging, false, EnvironmentTag::Staging, false, false, true},
        {"production, yes", EnvironmentTag::Production, true, EnvironmentTag::Production, true, false, true},
        {"production, no", EnvironmentTag::Production, false, EnvironmentTag::Production, true, false, false},
        {"re-tagged while asking, yes", EnvironmentTag::Production, true, EnvironmentTag::Dev, true, false, true},
        {"gone while asking, yes", EnvironmentTag::Production, true, std::nullopt, true, true, false},
        {"gone while asking, no", EnvironmentTag::Production, false, std::nullopt, true, false, false},
        {"gone before", std::nullopt, true, std::nullopt, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reader lambda below captures this variable by reference, so a change made while the
        // question is open shows up at the second reading.
        Tag tag = c.tag;
        QList<ProductionQuestion> asked;
        QList<ProductionRefusal> told;
        const bool confirmed = await(
            ProductionConfirmation::confirm([&] { return tag; }, question,
                                            [&](ProductionQuestion q) {
                                                asked.append(q);
                                                // Changing the tag before the answer is returned
                                                // stands for a connection that was re-tagged or
                                                // removed while the user was still deciding.
                                                tag = c.tagWhileAsking;
                                                return answered(c.proceeds);
                                            },
                                            [&](ProductionRefusal refusal) { told.append(refusal); }));
        EXPECT_EQ(confirmed, c.confirmed);
        // Comparing whole lists checks the number of calls as well as the argument: a question put
        // twice would fail here too.
        EXPECT_EQ(asked, c.asked ? QList<ProductionQuestion>{question} : QList<ProductionQuestion>{});
        EXPECT_EQ(told,
                  c.told ? QList<ProductionRefusal>{ProductionConfirmation::refusal()} : QList<ProductionRefusal>{});
    }
    // The loop compares the refusal with itself, which an empty text would also pass, so the text
    // is checked separately.
    EXPECT_FALSE(ProductionConfirmation::refusal().text.isEmpty());
}

TEST(ProductionConfirmation, ReadsTheWorkspacesTagAsItIsAndNothingOnceItIsGone)
{
    auto workspace = offlineWorkspace();
    // One reader is made here and called before and after each change, so it has to look at the
    // workspace on every call instead of keeping the tag it first saw.
    const ProductionConfirmation::TagReader tag = ProductionConfirmation::tagOf(workspace.get());
    EXPECT_EQ(tag(), EnvironmentTag::Dev);
    workspace->setEnvironmentTag(EnvironmentTag::Production);
    EXPECT_EQ(tag(), EnvironmentTag::Production);
    // The reader outlives the workspace on purpose. It must notice the destruction and report no
    // tag, which confirm() treats as a connection that is gone.
    workspace.reset();
    EXPECT_EQ(tag(), std::nullopt);
    // A null workspace is accepted as well and gives a reader that reports no tag.
    EXPECT_EQ(ProductionConfirmation::tagOf(nullptr)(), std::nullopt);
}

TEST(ProductionConfirmation, QuestionsNameTheWorkAndItsCount)
{
    TableInfo info;
    info.table = {QStringLiteral("public"), QStringLiteral("t")};
    // The draft starts from public.t and changes just the name, which counts as one change. The
    // question is expected to name the table by its new name, public.u.
    TableDraft renamed = TableDraft::from(info);
    renamed.name = QStringLiteral("u");
    // A draft for a table that does not exist yet counts two changes as it is created, with no
    // further edit made here.
    const TableDraft created = TableDraft::createInSchema(QStringLiteral("sales"), QStringLiteral("new_table"),
                                                          QStringLiteral("serial"));
    // A name holding a bidirectional control shows it instead of obeying it.
    const TableIdentifier posing{QStringLiteral("public"), QStringLiteral("\u202Egnp.exe")};
    // The sentence shared by all the question texts, kept apart so that each row shows what is
    // particular to it.
    const QString tagged = QStringLiteral("This connection is tagged Production. ");
    struct Case {
        ProductionQuestion question;
        QString title, text, proceed;
        // Defaults to false, so the two restore rows are the ones that have to spell it out.
        bool destructive = false;
    };
    // The count goes into a fixed "(s)" form, so 1 and 3 read alike. For a restore the path is cut
    // to its file name, /tmp/x/nightly.dump becoming nightly.dump, and without a path the text
    // says "The dump". The control character in the posing name comes out as its code between
    // angle brackets.
    const Case cases[] = {
        {ProductionConfirmation::runQuestion(3), "Run against a production database?",
         tagged + "3 statement(s) in this run can modify data or schema.", "Run"},
        {ProductionConfirmation::resultPersistQuestion(1), "Persist to a production database?",
         tagged + "1 staged result edit(s) will be written.", "Persist"},
        {ProductionConfirmation::tablePersistQuestion(3, {QStringLiteral("public"), QStringLiteral("t")}),
         "Persist to a production database?", tagged + "3 staged change(s) will be written to public.t.", "Persist"},
        {ProductionConfirmation::tablePersistQuestion(1, posing), "Persist to a production database?",
         tagged + "1 staged change(s) will be written to public.\u27E8U+202E\u27E9gnp.exe.", "Persist"},
        {ProductionConfirmation::structurePersistQuestion(renamed), "Run DDL on a production database?",
         tagged + "1 staged structure change(s) will run against public.u.", "Persist"},
        {ProductionConfirmation::structurePersistQuestion(created), "Run DDL on a production database?",
         tagged + "2 staged structure change(s) will run against sales.new_table.", "Persist"},
        {ProductionConfirmation::importQuestion(QStringLiteral("people.csv"), QStringLiteral("public.people")),
         "Import into a production database?", tagged + "people.csv will be imported into public.people.", "Import"},
        {ProductionConfirmation::restoreQuestion(QStringLiteral("/tmp/x/nightly.dump"), QStringLiteral("shop")),
         "Restore into a production database?", tagged + "nightly.dump will be restored into shop.", "Restore", true},
        {ProductionConfirmation::restoreQuestion(std::nullopt, QStringLiteral("shop")),
         "Restore into a production database?", tagged + "The dump will be restored into shop.", "Restore", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.question.title, c.title);
        EXPECT_EQ(c.question.text, c.text);
        EXPECT_EQ(c.question.proceedLabel, c.proceed);
        // A failed bool comparison shows no more than true and false, so the title is added to
        // tell which kind of question it was.
        EXPECT_EQ(c.question.proceedIsDestructive, c.destructive) << c.title.toStdString();
    }
}

} // namespace
} // namespace pelidor::test
