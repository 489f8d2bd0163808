// The production confirmation through the alert seam: the question's alert, and the refusal told
// when the connection is gone.
#include "app/base/ProductionAlert.h"
#include "support/AwaitTask.h"
#include "support/app/RecordingSeams.h"

#include <gtest/gtest.h>

using namespace pelidor;
using namespace pelidor::test;

namespace {

TEST(ProductionAlertTest, AsksWithTheQuestionsWordsAndTellsARefusal)
{
    RecordingAlertAsker asker;
    // The asker lives on the stack, so the shared pointer gets a deleter that does nothing; the
    // default one would delete a local object.
    const auto seam = std::shared_ptr<AlertAsker>(&asker, [](AlertAsker *) {});
    std::optional<EnvironmentTag> tag = EnvironmentTag::Production;
    // Captures by reference, so the reset of the tag further down reaches this same callable.
    const auto tagNow = [&] { return tag; };
    const ProductionQuestion run = ProductionConfirmation::runQuestion(2);

    // Answers are button indexes, used in order: 1 is Cancel, so the first call yields false; 0 is
    // Run, so the second yields true.
    asker.answers = {1, 0};
    EXPECT_FALSE(await(confirmProductionWork(nullptr, seam, tagNow, run)));
    EXPECT_TRUE(await(confirmProductionWork(nullptr, seam, tagNow, run)));
    const AlertQuestion asked = productionAlert(run);
    // One alert per call, the same both times: the first answer is not remembered for the second.
    EXPECT_EQ(asker.questions, (QList<AlertQuestion>{asked, asked}));
    EXPECT_EQ(asked.title, run.title);
    EXPECT_EQ(asked.text, run.text);
    EXPECT_EQ(asked.buttons, (QList<AlertButton>{{QStringLiteral("Run"), AlertButton::Role::Default},
                                                 {QStringLiteral("Cancel"), AlertButton::Role::Cancel}}));
    EXPECT_EQ(asked.icon, AlertQuestion::Icon::Warning);
    // A restore's "Restore" is not the button Return presses.
    EXPECT_EQ(productionAlert(ProductionConfirmation::restoreQuestion(std::nullopt, QStringLiteral("shop")))
                  .buttons.first()
                  .role,
              AlertButton::Role::Destructive);

    tag.reset();
    // Emptied so that the comparison below sees the third call alone: the refusal is its single
    // alert, and the run question is not put.
    asker.questions.clear();
    EXPECT_FALSE(await(confirmProductionWork(nullptr, seam, tagNow, run)));
    const AlertQuestion told = refusalAlert(ProductionConfirmation::refusal());
    EXPECT_EQ(asker.questions, QList<AlertQuestion>{told});
    EXPECT_EQ(told.buttons, (QList<AlertButton>{{QStringLiteral("OK"), AlertButton::Role::Cancel}}));
}

} // namespace
