/*
 * Tests the admission word shared by wallet commands and the installer. Each Unit entered raises
 * the word by one, and it lowers the word again when its last owner drops. An InstallGuard closes
 * the word to Admission::CLOSED only when it reads zero, and reopens it unless it was kept. The
 * cases check the refusal codes and that a refused call leaves the word as it found it.
 */
#include "updater/admission.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using updater::Admission;
using updater::InstallGuard;
using updater::Unit;

// The word is seeded directly, so each start value shows whether an entry from it is let in.
// Starts from 2^64 - 2 upward are refused, so entering can never carry a count onto the closed
// value.
TEST(Admission, EnterRefusesOnlyAboveTheLastOpenValue) {
    struct Case {
        std::uint64_t start;
        bool admitted;
    };
    const Case cases[] = {
        {0, true},
        {7, true},
        {0xFFFF'FFFF'FFFF'FFFDu, true},  // 2^64 - 3: the last unit that may still enter
        {0xFFFF'FFFF'FFFF'FFFEu,
         false},  // 2^64 - 2: reached only by counting, refused all the same
        {0xFFFF'FFFF'FFFF'FFFFu, false},  // 2^64 - 1: closed by an install
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        auto word = Admission::make();
        word->store_for_test(c.start);
        {
            auto unit = Unit::enter(word);
            ASSERT_EQ(unit.has_value(), c.admitted);
            if (!c.admitted) {
                EXPECT_EQ(unit.error(), "UPDATE_IN_PROGRESS");
                // A refused entry must leave the word unchanged. A raised word would make every
                // later InstallGuard::close answer UPDATE_BUSY.
                EXPECT_EQ(word->load(), c.start);
                continue;
            }
            EXPECT_EQ(word->load(), c.start + 1);
        }
        // Leaving the scope destroys the unit, which gives back exactly the one it took.
        EXPECT_EQ(word->load(), c.start);
    }
}

// Moving a Unit hands on its count rather than adding one, so the word stays at 1 through two
// moves.
TEST(Admission, UnitMovedIntoATaskStaysCountedUntilItsLastOwnerDrops) {
    auto word = Admission::make();
    std::optional<Unit> task;
    {
        auto unit = Unit::enter(word);
        ASSERT_TRUE(unit);
        task.emplace(std::move(*unit));
    }
    EXPECT_EQ(word->load(), 1u);
    Unit moved_again = std::move(*task);
    task.reset();
    EXPECT_EQ(word->load(), 1u);
    // Self-move assignment must neither release the unit nor count it twice.
    moved_again = std::move(moved_again);
    EXPECT_EQ(word->load(), 1u);
}

// keep() is what lets a successful install stay closed into the restart. Without it, the guard's
// destructor reopens the word to 0.
TEST(Admission, InstallClosesOnlyAnIdleWordAndReopensUnlessKept) {
    auto word = Admission::make();
    {
        auto unit = Unit::enter(word);
        ASSERT_TRUE(unit);
        auto busy = InstallGuard::close(word);
        ASSERT_FALSE(busy);
        EXPECT_EQ(busy.error(), "UPDATE_BUSY");
    }
    {
        auto guard = InstallGuard::close(word);
        ASSERT_TRUE(guard);
        EXPECT_EQ(word->load(), Admission::CLOSED);
        EXPECT_EQ(Unit::enter(word).error(), "UPDATE_IN_PROGRESS");
        EXPECT_EQ(InstallGuard::close(word).error(), "UPDATE_BUSY");
    }
    EXPECT_EQ(word->load(), 0u);
    EXPECT_TRUE(Unit::enter(word));
    {
        auto guard = InstallGuard::close(word);
        ASSERT_TRUE(guard);
        guard->keep();
    }
    EXPECT_EQ(word->load(), Admission::CLOSED);
}

}  // namespace
