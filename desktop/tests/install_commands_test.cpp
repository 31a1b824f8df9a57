/*
 * Tests the wallet commands that create, restore from a copy and export a key file, and
 * chosen_path, which turns a file dialog's answer into a local path. chosen_path accepts a plain
 * path or a file URL for this machine, and maps a dismissed dialog, a closed answer channel and
 * anything else to error codes. Each command test runs the command on a background thread, answers
 * the recording platform's dialog, and steps the manual pool holding the install task. It then
 * checks the answer, the wallet-state events, the host's epoch and that the admission count is
 * back at 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "command_fixture.hpp"
#include "desktop/bridge.hpp"
#include "desktop/dialog_answer.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using zarvo_testing::file_text;
using zarvo_wallet_core::PASSWORD;

// The exact title text each dialog request must carry. Import and export share FILTER_NAME.
constexpr std::string_view IMPORT_TITLE = "Восстановить кошелёк из зашифрованной копии";
constexpr std::string_view EXPORT_TITLE = "Сохранить зашифрованную копию";
constexpr std::string_view FILTER_NAME = "Копия кошелька";

// Builds the future a dialog would deliver. A given answer sets the value. nullopt leaves the
// promise to be destroyed unset, so the future holds a broken_promise error, which chosen_path
// must report as DIALOG_FAILED.
std::future<DialogAnswer> answered(std::optional<DialogAnswer> answer) {
    std::promise<DialogAnswer> promise;
    auto future = promise.get_future();
    if (answer) promise.set_value(std::move(*answer));
    return future;
}

// A plain path passes unchanged. In a file URL, the scheme and localhost compare without case, the
// host may be empty, percent escapes decode (including multibyte UTF-8), and the query and
// fragment are dropped. Any other host, a port, another scheme, a missing or relative path, a bad,
// cut-off or NUL escape, or an empty URL all give INVALID_BACKUP_PATH.
TEST(ChosenPathTest, LocalPathsAndUrlsOfThisMachineOnly) {
    struct Case {
        std::optional<DialogAnswer> answer;
        /// The path, or the code.
        std::string_view expected;
        bool ok;
    };
    const Case cases[] = {
        {DialogAnswer(fs::path("/home/u/Zarvo-wallet.json")), "/home/u/Zarvo-wallet.json", true},
        {DialogAnswer(DialogUrl{"file:///tmp/a%20b.json"}), "/tmp/a b.json", true},
        {DialogAnswer(DialogUrl{"file://localhost/tmp/x.json"}), "/tmp/x.json", true},
        {DialogAnswer(DialogUrl{"FILE://LocalHost/tmp/x.json"}), "/tmp/x.json", true},
        {DialogAnswer(DialogUrl{"file:/tmp/x.json"}), "/tmp/x.json", true},
        {DialogAnswer(DialogUrl{"file:///tmp/x.json?q=1#top"}), "/tmp/x.json", true},
        {DialogAnswer(DialogUrl{"file:///%D0%BA%D0%BE%D0%BF%D0%B8%D1%8F.json"}), "/копия.json",
         true},
        // Another machine, another scheme, or a port: not a local file.
        {DialogAnswer(DialogUrl{"file://server/tmp/x.json"}), "INVALID_BACKUP_PATH", false},
        {DialogAnswer(DialogUrl{"file://localhost:80/tmp/x.json"}), "INVALID_BACKUP_PATH", false},
        {DialogAnswer(DialogUrl{"https://localhost/tmp/x.json"}), "INVALID_BACKUP_PATH", false},
        {DialogAnswer(DialogUrl{"fil:///tmp/x.json"}), "INVALID_BACKUP_PATH", false},
        // No absolute path, or one no file name can hold.
        {DialogAnswer(DialogUrl{"file://localhost"}), "INVALID_BACKUP_PATH", false},
        {DialogAnswer(DialogUrl{"file:x.json"}), "INVALID_BACKUP_PATH", false},
        {DialogAnswer(DialogUrl{"file:///tmp/%zz.json"}), "INVALID_BACKUP_PATH", false},
        {DialogAnswer(DialogUrl{"file:///tmp/x.json%2"}), "INVALID_BACKUP_PATH", false},
        {DialogAnswer(DialogUrl{"file:///tmp/a%00b.json"}), "INVALID_BACKUP_PATH", false},
        {DialogAnswer(DialogUrl{""}), "INVALID_BACKUP_PATH", false},
        {DialogAnswer(), "DIALOG_CANCELLED", false},
        {std::nullopt, "DIALOG_FAILED", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expected));
        const auto got = chosen_path(answered(c.answer));
        // On a mismatch, the message shows whichever of path or code actually came back.
        ASSERT_EQ(got.has_value(), c.ok) << (got ? got->string() : std::string(got.error()));
        EXPECT_EQ(c.ok ? got->string() : std::string(got.error()), c.expected);
    }
    // A default-constructed future has no shared state, and chosen_path reports it as
    // DIALOG_FAILED as well.
    EXPECT_EQ(chosen_path(std::future<DialogAnswer>()).error(), "DIALOG_FAILED");
}

class InstallCommandsTest : public CommandTest {};

// Create on an empty store answers an unlocked wallet that is not signed in and still needs a
// backup. It writes the key file, raises the epoch once, releases both admission units and sends
// one unlocked event.
TEST_F(InstallCommandsTest, CreateAnswersAnUnlockedWalletThatNeedsABackup) {
    Host& host = make_host(core_in("store", Wallet::None));
    const auto view = commands::wallet_create(inline_app(), unit(), password());
    ASSERT_TRUE(view) << view.error();
    EXPECT_TRUE(view->wallet.has_wallet);
    EXPECT_FALSE(view->wallet.locked);
    EXPECT_FALSE(view->wallet.authenticated);
    EXPECT_TRUE(view->wallet.backup_required);
    EXPECT_TRUE(fs::exists(m_dir / "store" / "wallet.json"));
    EXPECT_EQ(host.epoch(), 1u);
    EXPECT_EQ(host.admission()->load(), 0u);
    // The event is a later view than the answer.
    const auto events = wallet_events();
    ASSERT_EQ(events.size(), 1u);
    // The event's revision is greater than the answered view's, so the event was built after the
    // answer.
    EXPECT_GT(revision_of(events[0]), view->revision);
    EXPECT_FALSE(events[0]["wallet"]["locked"].get<bool>());
}

TEST_F(InstallCommandsTest, ImportAsksForTheBackupAndInstallsItByteForByte) {
    Host& host = make_host(core_in("store", Wallet::None));
    zarvo_testing::plant_file(m_dir / "backup.json", key_text(), 0644);
    // Import waits on the dialog, so it runs in the background while this thread reads the request
    // and answers it.
    auto pending =
        in_background([&] { return commands::wallet_import(inline_app(), unit(), password()); });
    const auto dialog = m_platform->wait_for_dialog();
    // The epoch is raised before the dialog shows.
    EXPECT_EQ(host.epoch(), 1u);
    EXPECT_FALSE(dialog.save);
    EXPECT_EQ(dialog.request.title, IMPORT_TITLE);
    EXPECT_EQ(dialog.request.filter.name, FILTER_NAME);
    EXPECT_EQ(dialog.request.filter.extensions, std::vector<std::string>{"json"});
    EXPECT_FALSE(dialog.request.default_name);
    m_platform->answer_dialog(
        DialogAnswer(DialogUrl{"file://" + (m_dir / "backup.json").string()}));

    const auto view = pending.get();
    ASSERT_TRUE(view) << view.error();
    EXPECT_FALSE(view->wallet.locked);
    EXPECT_FALSE(view->wallet.backup_required);
    EXPECT_EQ(view->wallet.address, s_owner);
    // The installed key file equals the chosen copy byte for byte. Because it came from a copy,
    // backup_required is false.
    EXPECT_EQ(file_text(m_dir / "store" / "wallet.json"), key_text());
    const auto events = wallet_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_GT(revision_of(events[0]), view->revision);
    EXPECT_EQ(host.admission()->load(), 0u);
}

// Each row gets its own store named row<n>, so rows cannot see each other's files. Poisoned
// poisons before the command starts. EpochMoved raises the epoch after the install task is queued
// but before it runs. TaskDropped drops the held task. event says whether the command's own
// wallet-state event is expected.
TEST_F(InstallCommandsTest, CreateAndImportFailures) {
    enum class Command { Create, Import };
    enum class Store { Empty, WithWallet };
    /// The import dialog's answer.
    enum class Source { Backup, Garbage, Missing, Dismissed, Closed, RemoteUrl };
    /// What goes wrong around the install task, which waits in the pool.
    enum class Fault { None, Poisoned, EpochMoved, TaskDropped };
    struct Case {
        const char* name;
        Command command;
        Store store;
        std::string_view password;
        Source source;
        Fault fault;
        std::string_view code;
        bool event;
    };
    constexpr std::string_view SHORT = "elevenbytes";
    constexpr std::string_view WRONG = "wrong horse battery staple";
    const Case cases[] = {
        {"create over a wallet", Command::Create, Store::WithWallet, PASSWORD, Source::Backup,
         Fault::None, "WALLET_EXISTS", true},
        {"create, 11-byte password", Command::Create, Store::Empty, SHORT, Source::Backup,
         Fault::None, "password must contain 12..1024 bytes", true},
        // The event is still due, but nothing can be sent while the mutex is poisoned.
        {"create, poisoned", Command::Create, Store::Empty, PASSWORD, Source::Backup,
         Fault::Poisoned, "CORE_UNAVAILABLE", false},
        {"create, epoch moved before the task ran", Command::Create, Store::Empty, PASSWORD,
         Source::Backup, Fault::EpochMoved, "STALE_ACTION", true},
        {"create, task dropped", Command::Create, Store::Empty, PASSWORD, Source::Backup,
         Fault::TaskDropped, "NATIVE_TASK_FAILED", true},
        {"import dismissed", Command::Import, Store::Empty, PASSWORD, Source::Dismissed,
         Fault::None, "DIALOG_CANCELLED", false},
        {"import channel closed", Command::Import, Store::Empty, PASSWORD, Source::Closed,
         Fault::None, "DIALOG_FAILED", false},
        {"import of another machine's file", Command::Import, Store::Empty, PASSWORD,
         Source::RemoteUrl, Fault::None, "INVALID_BACKUP_PATH", false},
        {"import, wrong password", Command::Import, Store::Empty, WRONG, Source::Backup,
         Fault::None, "invalid keystore or password", true},
        {"import, 11-byte password", Command::Import, Store::Empty, SHORT, Source::Backup,
         Fault::None, "password must contain 12..1024 bytes", true},
        {"import of a file that is no key file", Command::Import, Store::Empty, PASSWORD,
         Source::Garbage, Fault::None, "invalid or unsupported Web3 v3 keystore", true},
        {"import of a missing file", Command::Import, Store::Empty, PASSWORD, Source::Missing,
         Fault::None, "cannot open regular file", true},
        {"import over a wallet", Command::Import, Store::WithWallet, PASSWORD, Source::Backup,
         Fault::None, "WALLET_EXISTS", true},
        {"import, poisoned", Command::Import, Store::Empty, PASSWORD, Source::Backup,
         Fault::Poisoned, "CORE_UNAVAILABLE", false},
        {"import, epoch moved before the task ran", Command::Import, Store::Empty, PASSWORD,
         Source::Backup, Fault::EpochMoved, "STALE_ACTION", true},
        {"import, task dropped", Command::Import, Store::Empty, PASSWORD, Source::Backup,
         Fault::TaskDropped, "NATIVE_TASK_FAILED", true},
    };
    zarvo_testing::plant_file(m_dir / "backup.json", key_text(), 0644);
    // Plain JSON with a version field but nothing else, so it is read but rejected as a key file.
    zarvo_testing::plant_file(m_dir / "garbage.json", R"({"version":3})", 0644);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "row" + std::to_string(row++);
        Host& host =
            make_host(core_in(name, c.store == Store::WithWallet ? Wallet::Locked : Wallet::None));
        const std::size_t events_before = m_platform->events().size();
        if (c.fault == Fault::Poisoned) poison();
        // The password is wrapped once per row and moved into the call. The lambda is mutable so
        // that std::move can take it.
        auto pending = in_background([&, password = base::Secret(c.password)]() mutable {
            return c.command == Command::Create
                       ? commands::wallet_create(app(), unit(), std::move(password))
                       : commands::wallet_import(app(), unit(), std::move(password));
        });
        // Tracks whether an install task reaches the pool. Create always queues one. Import queues
        // one only when the dialog names a local file. A dismissed, closed or remote answer ends
        // before any task.
        bool installs = c.command == Command::Create;
        if (c.command == Command::Import) {
            switch (c.source) {
                case Source::Backup:
                case Source::Garbage:
                case Source::Missing: {
                    const char* file = c.source == Source::Backup    ? "backup.json"
                                       : c.source == Source::Garbage ? "garbage.json"
                                                                     : "missing.json";
                    answer_dialog(DialogAnswer(m_dir / file));
                    installs = true;
                    break;
                }
                case Source::Dismissed:
                    answer_dialog(DialogAnswer());
                    break;
                case Source::Closed:
                    answer_dialog(std::nullopt);
                    break;
                case Source::RemoteUrl:
                    answer_dialog(DialogAnswer(DialogUrl{"file://server/backup.json"}));
                    break;
            }
        }
        if (installs) {
            // Blocks until the install task is held. The admission count of 2 shows the command
            // and the task each hold a unit.
            m_pool->wait_for(1);
            // The command's unit and the install task's.
            EXPECT_EQ(host.admission()->load(), 2u);
            // Raising the epoch between queueing and running makes the task answer STALE_ACTION,
            // and the store gains no wallet.
            if (c.fault == Fault::EpochMoved) host.raise_epoch();
            if (c.fault == Fault::TaskDropped) {
                m_pool->drop_all();
            } else {
                m_pool->run_one();
            }
        }
        const auto got = pending.get();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.code);
        // Only the change in the event count is compared, since the platform's event list spans
        // every row.
        EXPECT_EQ(m_platform->events().size() - events_before, c.event ? 1u : 0u);
        EXPECT_EQ(host.admission()->load(), 0u);
        // Raised at the start, even when the dialog was dismissed.
        EXPECT_GE(host.epoch(), 1u);
        // Nothing was installed, and an existing wallet stays as it was.
        EXPECT_EQ(fs::exists(m_dir / name / "wallet.json"), c.store == Store::WithWallet);
        // Poisoned rows cannot reach the core through with_core, so the lock check is skipped for
        // them.
        if (c.fault != Fault::Poisoned) {
            EXPECT_TRUE(with_core([](auto& core) { return core.snapshot().locked; }));
        }
    }
}

// A holding clock blocks the core's first clock reading, which comes after key derivation while
// the install task holds the mutex. Raising the epoch in that gap lets the install finish on disk,
// but the command answers STALE_ACTION. The task then locks the new wallet, and the one event
// shows a locked wallet that exists.
TEST_F(InstallCommandsTest, EpochRaisedDuringTheKeyDerivationLeavesTheNewWalletLocked) {
    enum class Command { Create, Import };
    const Command commands[] = {Command::Create, Command::Import};
    zarvo_testing::plant_file(m_dir / "backup.json", key_text(), 0644);
    int row = 0;
    for (const Command command : commands) {
        SCOPED_TRACE(command == Command::Create ? "create" : "import");
        const std::string name = "row" + std::to_string(row++);
        auto clock = std::make_shared<HoldingClock>();
        Host& host = make_host(core_in(name, Wallet::None, false, clock));
        const std::size_t events_before = m_platform->events().size();
        // The core's first reading of the clock comes once the key is derived, with the install
        // task holding the state mutex.
        clock->arm();
        auto pending = in_background([&] {
            return command == Command::Create
                       ? commands::wallet_create(inline_app(), unit(), password())
                       : commands::wallet_import(inline_app(), unit(), password());
        });
        if (command == Command::Import) answer_dialog(DialogAnswer(m_dir / "backup.json"));
        clock->wait_held();
        // As a lock or a closed window does; the install task still holds the mutex.
        host.raise_epoch();
        clock->release();

        const auto got = pending.get();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "STALE_ACTION");
        // What the core did stays on disk, behind a wallet the install task locked itself.
        EXPECT_TRUE(fs::exists(m_dir / name / "wallet.json"));
        EXPECT_FALSE(with_core([](auto& core) { return Probe::unlocked(core); }));
        ASSERT_EQ(m_platform->events().size() - events_before, 1u);
        const auto event = wallet_events().back();
        EXPECT_TRUE(event["wallet"]["hasWallet"].get<bool>());
        EXPECT_TRUE(event["wallet"]["locked"].get<bool>());
        EXPECT_EQ(host.admission()->load(), 0u);
    }
}

// A lock while the import dialog is open raises the epoch. The import then answers STALE_ACTION
// rather than the reader's error for a missing file, so the file is never opened. Both the lock
// and the import send an event.
TEST_F(InstallCommandsTest, ImportWhoseDialogOutlivesALockIsStaleAndReadsNothing) {
    Host& host = make_host(core_in("store", Wallet::None));
    auto pending =
        in_background([&] { return commands::wallet_import(inline_app(), unit(), password()); });
    m_platform->wait_for_dialog();
    ASSERT_TRUE(commands::wallet_lock(app(), unit()));
    // A missing file would fail with the reader's message if it were read at all.
    m_platform->answer_dialog(DialogAnswer(m_dir / "missing.json"));
    const auto got = pending.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "STALE_ACTION");
    // The lock's event and the import's.
    EXPECT_EQ(m_platform->events().size(), 2u);
    EXPECT_EQ(host.admission()->load(), 0u);
}

// The unlock job waits in the pool. Starting the import raises the epoch before its dialog shows,
// so running the unlock job afterwards answers STALE_ACTION. Dismissing the dialog then answers
// DIALOG_CANCELLED with no event of its own, and the wallet stays locked.
TEST_F(InstallCommandsTest, ImportDialogMakesAnUnlockInFlightStaleEvenWhenDismissed) {
    Host& host = make_host(core_in("store", Wallet::Locked));
    auto unlock = in_background([&] { return commands::wallet_unlock(app(), unit(), password()); });
    m_pool->wait_for(1);
    auto import =
        in_background([&] { return commands::wallet_import(inline_app(), unit(), password()); });
    m_platform->wait_for_dialog();
    m_pool->run_one();
    const auto unlocked = unlock.get();
    ASSERT_FALSE(unlocked);
    EXPECT_EQ(unlocked.error(), "STALE_ACTION");
    m_platform->answer_dialog(DialogAnswer());
    const auto imported = import.get();
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error(), "DIALOG_CANCELLED");
    // Only the unlock's event.
    EXPECT_EQ(m_platform->events().size(), 1u);
    EXPECT_TRUE(host.view()->wallet.locked);
}

// Export shows a save dialog with a default file name and writes the key file there unchanged. It
// clears backup_required and sends no event. The epoch stays 0, so export does not raise it.
TEST_F(InstallCommandsTest, ExportWritesTheKeyFileAndRecordsTheBackupWithoutAnEvent) {
    Host& host = make_host(core_in("store", Wallet::Unlocked));
    auto pending = in_background([&] { return commands::wallet_export(app(), unit()); });
    const auto dialog = m_platform->wait_for_dialog();
    EXPECT_TRUE(dialog.save);
    EXPECT_EQ(dialog.request.title, EXPORT_TITLE);
    EXPECT_EQ(dialog.request.filter.name, FILTER_NAME);
    EXPECT_EQ(dialog.request.filter.extensions, std::vector<std::string>{"json"});
    EXPECT_EQ(dialog.request.default_name, "Zarvo-wallet.json");
    m_platform->answer_dialog(DialogAnswer(m_dir / "Zarvo-wallet.json"));

    const auto view = pending.get();
    ASSERT_TRUE(view) << view.error();
    EXPECT_FALSE(view->wallet.backup_required);
    EXPECT_FALSE(view->wallet.locked);
    EXPECT_EQ(file_text(m_dir / "Zarvo-wallet.json"), key_text());
    EXPECT_TRUE(m_platform->events().empty());
    EXPECT_EQ(host.epoch(), 0u);
    EXPECT_EQ(host.admission()->load(), 0u);
}

// Poisoned, locked or missing wallets fail before any dialog opens, which the dialog flag records.
// Otherwise, changes while the dialog is open and the chosen destination decide the code. In every
// row, no backup file appears, no copy is written inside the store, and the existing file keeps
// its text.
TEST_F(InstallCommandsTest, ExportFailures) {
    enum class Start { Unlocked, Locked, NoWallet, Poisoned };
    /// What happens while the dialog is open.
    enum class During { Nothing, Poison, Lock, IdleLock };
    enum class Answer { Fresh, Existing, InsideStore, NoParent, Dismissed, Closed, RemoteUrl };
    struct Case {
        const char* name;
        Start start;
        During during;
        Answer answer;
        std::string_view code;
        bool dialog;
    };
    const Case cases[] = {
        {"poisoned", Start::Poisoned, During::Nothing, Answer::Fresh, "CORE_UNAVAILABLE", false},
        {"locked", Start::Locked, During::Nothing, Answer::Fresh, "WALLET_LOCKED", false},
        {"no wallet", Start::NoWallet, During::Nothing, Answer::Fresh, "WALLET_LOCKED", false},
        {"dismissed", Start::Unlocked, During::Nothing, Answer::Dismissed, "DIALOG_CANCELLED",
         true},
        {"channel closed", Start::Unlocked, During::Nothing, Answer::Closed, "DIALOG_FAILED", true},
        {"another machine's file", Start::Unlocked, During::Nothing, Answer::RemoteUrl,
         "INVALID_BACKUP_PATH", true},
        {"poisoned while the dialog is open", Start::Unlocked, During::Poison, Answer::Fresh,
         "CORE_UNAVAILABLE", true},
        {"locked while the dialog is open", Start::Unlocked, During::Lock, Answer::Fresh,
         "STALE_ACTION", true},
        // The idle lock raises no epoch; the core itself refuses.
        {"idle lock while the dialog is open", Start::Unlocked, During::IdleLock, Answer::Fresh,
         "LOCKED", true},
        {"existing file", Start::Unlocked, During::Nothing, Answer::Existing,
         "DESTINATION_EXISTS_OR_WRITE_FAILED", true},
        {"inside the data directory", Start::Unlocked, During::Nothing, Answer::InsideStore,
         "BACKUP_INSIDE_WALLET", true},
        {"missing directory", Start::Unlocked, During::Nothing, Answer::NoParent,
         "INVALID_BACKUP_PATH", true},
    };
    // Planted once for all rows. Its text must survive an export aimed at it.
    constexpr std::string_view EXISTING = "someone else's file";
    zarvo_testing::plant_file(m_dir / "existing.json", EXISTING, 0644);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "row" + std::to_string(row++);
        const Wallet wallet = c.start == Start::Locked     ? Wallet::Locked
                              : c.start == Start::NoWallet ? Wallet::None
                                                           : Wallet::Unlocked;
        Host& host = make_host(core_in(name, wallet));
        if (c.start == Start::Poisoned) poison();
        const std::size_t events_before = m_platform->events().size();
        const fs::path fresh = m_dir / (name + "-backup.json");
        auto pending = in_background([&] { return commands::wallet_export(app(), unit()); });
        if (c.dialog) {
            m_platform->wait_for_dialog();
            switch (c.during) {
                case During::Nothing:
                    break;
                case During::Poison:
                    poison();
                    break;
                case During::Lock:
                    ASSERT_TRUE(commands::wallet_lock(app(), unit()));
                    break;
                case During::IdleLock:
                    // Moves the monotonic clock past the idle limit. The wallet locks without an
                    // epoch change, so the core itself answers LOCKED.
                    m_clock->mono += std::chrono::seconds(300);
                    break;
            }
            std::optional<DialogAnswer> answer;
            switch (c.answer) {
                case Answer::Fresh:
                    answer = DialogAnswer(fresh);
                    break;
                case Answer::Existing:
                    answer = DialogAnswer(m_dir / "existing.json");
                    break;
                case Answer::InsideStore:
                    answer = DialogAnswer(m_dir / name / "copy.json");
                    break;
                case Answer::NoParent:
                    answer = DialogAnswer(m_dir / "absent" / "copy.json");
                    break;
                case Answer::Dismissed:
                    answer = DialogAnswer();
                    break;
                case Answer::Closed:
                    // Leaves answer empty, so answer_dialog(nullopt) closes the channel and
                    // chosen_path answers DIALOG_FAILED.
                    break;
                case Answer::RemoteUrl:
                    answer = DialogAnswer(DialogUrl{"file://server" + fresh.string()});
                    break;
            }
            m_platform->answer_dialog(std::move(answer));
        }
        const auto got = pending.get();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.code);
        // No event of its own (a lock in the row sends its own).
        EXPECT_EQ(m_platform->events().size() - events_before, c.during == During::Lock ? 1u : 0u);
        EXPECT_EQ(host.admission()->load(), 0u);
        EXPECT_FALSE(fs::exists(fresh));
        EXPECT_FALSE(fs::exists(m_dir / name / "copy.json"));
        EXPECT_EQ(file_text(m_dir / "existing.json"), EXISTING);
        // A failed export on an unlocked wallet records no backup. Poison rows are skipped because
        // the core cannot be reached.
        if (c.start == Start::Unlocked && c.during != During::Poison) {
            EXPECT_TRUE(with_core([](auto& core) { return core.snapshot().backup_required; }));
        }
    }
}

// With admission closed, each command called through invoke is answered UPDATE_IN_PROGRESS through
// its responder. The epoch stays 0, no task is queued, no event is sent, and the signed-in session
// is untouched.
TEST_F(InstallCommandsTest, RefusedAdmissionRaisesNoEpochAndSendsNothing) {
    Host& host = make_host(core_in("store", Wallet::SignedIn, true));
    host.admission()->store_for_test(updater::Admission::CLOSED);
    fakes::Answers answers;
    const std::pair<std::string_view, std::string_view> calls[] = {
        {"wallet_create", R"({"password":"correct horse battery staple"})"},
        {"wallet_import", R"({"password":"correct horse battery staple"})"},
        {"wallet_export", "{}"},
        {"wallet_unlock", R"({"password":"correct horse battery staple"})"},
        {"wallet_lock", "{}"},
        {"wallet_login", "{}"},
    };
    for (const auto& [name, arguments] : calls) {
        SCOPED_TRACE(std::string(name));
        // Each call gets its own responder and slot, so every answer is read separately.
        auto [responder, slot] = answers.responder();
        ASSERT_TRUE(invoke(app(), name, arguments, std::move(responder)));
        EXPECT_EQ(answers.at(slot).json, R"({"code":"UPDATE_IN_PROGRESS"})");
    }
    EXPECT_EQ(host.epoch(), 0u);
    EXPECT_EQ(m_tasks->held(), 0u);
    EXPECT_TRUE(m_platform->events().empty());
    EXPECT_TRUE(with_core([](auto& core) { return core.snapshot().authenticated; }));
}

}  // namespace
}  // namespace desktop
