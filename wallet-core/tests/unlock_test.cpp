/*
 * Tests the two-step unlock of a wallet core. begin_unlock hands out a job, and the job decrypts
 * the key on another thread. finish_unlock then applies the completion only while the core is
 * still the same instance, at the same generation, that the job was made for. The fixture plants
 * the key file and, optionally, the metadata file in the store before opening the core. The probe
 * reads or sets inner state: the generation counter, the unlocked flag, the address and the
 * journal records. The fake clock's monotonic and wall counters are advanced together, the wall
 * one by 1000 per second, to test the idle lock.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>

#include "store_fixture.hpp"

namespace zarvo_wallet_core {
namespace {

using namespace std::chrono_literals;
using Probe = WalletCoreProbe;
using zarvo_testing::file_text;

/// A store holding the suite's key file and, unless told otherwise, its metadata.
class UnlockTest : public StoreTest {
  protected:
    // ASSERT_* cannot be used here because gtest needs a void function for it, so a failed open is
    // only reported through EXPECT_TRUE.
    WalletCore opened(bool with_metadata = true) {
        plant("wallet.json", key_text());
        if (with_metadata) plant("metadata.json", metadata_text(s_owner, false));
        auto core = open();
        EXPECT_TRUE(core) << core.error();
        return std::move(*core);
    }

    /// The job's decryption, run on another thread as the host runs it.
    static UnlockCompletion decrypted(UnlockJob job, std::string_view text = PASSWORD) {
        // The job is captured by reference, which holds only because get() blocks until the thread
        // has finished. The password is captured by value, and the lambda is mutable so that it
        // can be moved into decrypt.
        return std::async(std::launch::async,
                          [&job, secret = password(text)]() mutable {
                              return std::move(job).decrypt(std::move(secret));
                          })
            .get();
    }
};

// Idleness is counted from finish_unlock, not from begin_unlock. The 200 s spent decrypting are
// ignored: the core stays unlocked 299 s after finishing (499 s after beginning) and locks at 300
// s.
TEST_F(UnlockTest, UnlocksAndCountsIdlenessFromTheFinish) {
    auto core = opened();
    auto job = core.begin_unlock();
    ASSERT_TRUE(job) << job.error();
    const std::uint64_t begun = Probe::generation(core);
    auto completion = decrypted(std::move(*job));
    // The clock moves between decryption and finish, so the test can tell which of the two moments
    // starts the idle count.
    m_clock->mono += 200s;
    m_clock->wall += 200'000;
    ASSERT_TRUE(core.finish_unlock(std::move(completion)));
    EXPECT_TRUE(Probe::unlocked(core));
    // A successful finish advances the generation by exactly one past its value after
    // begin_unlock.
    EXPECT_EQ(Probe::generation(core), begun + 1);

    m_clock->mono += 299s;
    m_clock->wall += 299'000;
    core.tick();
    EXPECT_TRUE(Probe::unlocked(core));
    // Only the monotonic counter is moved here, and that alone makes the next tick lock the core.
    m_clock->mono += 1s;
    core.tick();
    EXPECT_FALSE(Probe::unlocked(core));
}

// A second begin_unlock makes the first job stale even though both decryptions succeed. A stale
// finish leaves the core locked and does not block the newer job.
TEST_F(UnlockTest, OnlyTheLatestJobCanFinish) {
    auto core = opened();
    auto first = core.begin_unlock();
    auto second = core.begin_unlock();
    ASSERT_TRUE(first && second);
    auto first_done = decrypted(std::move(*first));
    auto second_done = decrypted(std::move(*second));
    EXPECT_EQ(core.finish_unlock(std::move(first_done)).error(), "STALE_UNLOCK");
    EXPECT_FALSE(Probe::unlocked(core));
    EXPECT_TRUE(core.finish_unlock(std::move(second_done)));
    EXPECT_TRUE(Probe::unlocked(core));
}

TEST_F(UnlockTest, AnyLossOfAccessMakesTheJobStale) {
    auto core = opened();
    auto job = core.begin_unlock();
    ASSERT_TRUE(job);
    auto completion = decrypted(std::move(*job), "a wrong password");
    // Locking between decryption and finish is enough to make the completion stale.
    core.lock();
    // Staleness is tested first, so the wrong password is not even reported.
    EXPECT_EQ(core.finish_unlock(std::move(completion)).error(), "STALE_UNLOCK");
    EXPECT_FALSE(Probe::unlocked(core));
}

// The completion comes from a core that is destroyed when the lambda returns. Copying its
// generation into a freshly opened core still gives STALE_UNLOCK, so a completion is tied to the
// instance and not only to the generation number.
TEST_F(UnlockTest, ACompletionFromAnotherOpeningIsStale) {
    auto completion = [&] {
        auto core = opened();
        auto job = core.begin_unlock();
        EXPECT_TRUE(job);
        return decrypted(std::move(*job));
    }();
    auto reopened = open();
    ASSERT_TRUE(reopened);
    // Same generation, other instance.
    Probe::set_generation(*reopened, completion.generation);
    EXPECT_EQ(reopened->finish_unlock(std::move(completion)).error(), "STALE_UNLOCK");
}

// A wrong password reports the decryption error and leaves the core locked. The generation is also
// left unchanged, so a retry needs no reopening.
TEST_F(UnlockTest, WrongPasswordLeavesTheGenerationAlone) {
    auto core = opened();
    auto job = core.begin_unlock();
    ASSERT_TRUE(job);
    const std::uint64_t begun = Probe::generation(core);
    EXPECT_EQ(core.finish_unlock(decrypted(std::move(*job), "a wrong password")).error(),
              "invalid keystore or password");
    EXPECT_FALSE(Probe::unlocked(core));
    // Compared with the success case, where the generation would be begun + 1.
    EXPECT_EQ(Probe::generation(core), begun);
    // A new unlock can start at once.
    auto retry = core.begin_unlock();
    ASSERT_TRUE(retry);
    EXPECT_TRUE(core.finish_unlock(decrypted(std::move(*retry))));
}

// The metadata names PAYEE while the key file belongs to s_owner, so decryption succeeds but
// finishing is refused. The stored address and the generation both stay as they were.
TEST_F(UnlockTest, AKeyFileOfAnotherWalletIsRefused) {
    plant("wallet.json", key_text());
    plant("metadata.json", metadata_text(zarvo_testing::PAYEE, false));
    auto core = open();
    ASSERT_TRUE(core) << core.error();
    auto job = core->begin_unlock();
    ASSERT_TRUE(job);
    const std::uint64_t begun = Probe::generation(*core);
    EXPECT_EQ(core->finish_unlock(decrypted(std::move(*job))).error(), "WALLET_ADDRESS_MISMATCH");
    EXPECT_FALSE(Probe::unlocked(*core));
    EXPECT_EQ(Probe::address(*core), zarvo_testing::PAYEE);
    EXPECT_EQ(Probe::generation(*core), begun);
}

// Without metadata the core has no address to compare. The mismatch is therefore found only
// through the journal record, which is signed by the suite's test signer and not by the key file's
// owner.
TEST_F(UnlockTest, AJournalRecordOfAnotherSenderRefusesTheSigner) {
    auto core = opened(false);
    // Records are checked against the signer, whatever the address says.
    Record foreign = zarvo_testing::native_record(test_signer(), 0);
    Probe::records(core).push_back(std::move(foreign));
    auto job = core.begin_unlock();
    ASSERT_TRUE(job);
    EXPECT_EQ(core.finish_unlock(decrypted(std::move(*job))).error(), "WALLET_ADDRESS_MISMATCH");
    EXPECT_FALSE(Probe::unlocked(core));
}

// A store opened without metadata gets its address from the decrypted key on unlock. It then
// writes metadata.json with the same text the fixture would have planted.
TEST_F(UnlockTest, AStoreWithoutMetadataGetsItOnUnlock) {
    auto core = opened(false);
    EXPECT_EQ(Probe::address(core), std::nullopt);
    auto job = core.begin_unlock();
    ASSERT_TRUE(job);
    ASSERT_TRUE(core.finish_unlock(decrypted(std::move(*job))));
    EXPECT_EQ(Probe::address(core), s_owner);
    EXPECT_EQ(file_text(store() / "metadata.json"), metadata_text(s_owner, false));
}

// The core is unlocked through an installed signer before the key file is spoiled. A begin_unlock
// that fails still locks the core and raises the generation, so any job issued earlier becomes
// stale.
TEST_F(UnlockTest, BeginLocksEvenWhenTheKeyFileCannotBeRead) {
    struct Case {
        const char* why;
        mode_t mode;
        bool remove;
        std::string_view error;
    };
    const Case cases[] = {
        {"world-readable key file", 0644, false, "invalid file type, permissions or size"},
        {"missing key file", 0600, true, "cannot open regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto core = opened();
        Probe::install_signer(core, test_signer());
        const std::uint64_t before = Probe::generation(core);
        // Removing the file makes the open fail, while mode 0644 leaves it openable but makes the
        // permission check refuse it.
        if (c.remove)
            std::filesystem::remove(store() / "wallet.json");
        else
            ASSERT_EQ(::chmod((store() / "wallet.json").c_str(), c.mode), 0);
        EXPECT_EQ(core.begin_unlock().error(), c.error);
        EXPECT_FALSE(Probe::unlocked(core));
        EXPECT_GT(Probe::generation(core), before);
    }
}

}  // namespace
}  // namespace zarvo_wallet_core
