/*
 * Checks that separate Store objects, whether in one thread, in racing threads or in a forked
 * child, agree on the contents of one database file. Tests write through one Store and read back
 * through another, so the file is what carries the result. The crash tests fork while the parent
 * has no Store open, let the child die with its Store still open, wait for it, and only then open
 * the file in the parent. The last test stays within the fixture's single Store and covers the
 * undoing of a transaction.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <thread>

#include "store_fixture.h"

namespace registry::testing {
namespace {

using SharingTest = StoreTest;

TEST_F(SharingTest, TwoOpenersSeeEachOthersWrites) {
    auto first = openStore();
    auto second = openStore();
    KeyRef a;
    ASSERT_EQ(first->createKey(Root::LocalMachine, "SYSTEM\\Shared", a), Status::Success);
    const Value v = dwordValue(7);
    ASSERT_EQ(first->setValue(a, "Seven", v.type, v.data), Status::Success);

    KeyRef b;
    // The path is spelled in a different case from the one that created the key, so the lookup has
    // to ignore case as well as see the other Store's work.
    ASSERT_EQ(second->openKey(Root::LocalMachine, "system\\shared", b), Status::Success);
    Value out;
    ASSERT_EQ(second->queryValue(b, "Seven", out), Status::Success);
    EXPECT_EQ(readDword(out), 7u);

    ASSERT_EQ(second->deleteValue(b, "Seven"), Status::Success);
    // `first` still holds its own handle `a` and must notice the deletion made through `second`
    // rather than answer from anything it remembers.
    EXPECT_EQ(first->queryValue(a, "Seven", out), Status::NotFound);
    // An empty subkey path means the key behind `b` itself, which is the same key that `a` refers
    // to.
    ASSERT_EQ(second->deleteKey(b, ""), Status::Success);
    EXPECT_EQ(first->setValue(a, "Seven", v.type, v.data), Status::KeyDeleted);
}

TEST_F(SharingTest, ConcurrentWritersThroughTwoStoresLoseNothing) {
    constexpr int kWritesEach = 40;
    // A failed ASSERT inside the lambda returns from the lambda only: that writer stops early, the
    // other goes on, and the counts below show the gap.
    auto writer = [this](const char* keyName) {
        // Threads must use openStore(), which only reads the folder path. store() creates its
        // Store lazily without a lock, so two threads could both try to fill `store_`.
        auto store = openStore();
        KeyRef key;
        ASSERT_EQ(store->createKey(Root::CurrentUser, std::string("Race\\") + keyName, key), Status::Success);
        for (int i = 0; i < kWritesEach; ++i) {
            const Value v = dwordValue(static_cast<std::uint32_t>(i));
            ASSERT_EQ(store->setValue(key, "v" + std::to_string(i), v.type, v.data), Status::Success);
        }
    };
    std::thread one(writer, "one");
    std::thread two(writer, "two");
    one.join();
    two.join();
    for (const char* keyName : {"one", "two"}) {
        KeyRef key;
        ASSERT_EQ(store().openKey(Root::CurrentUser, std::string("Race\\") + keyName, key), Status::Success);
        KeyInfo info;
        ASSERT_EQ(store().queryKeyInfo(key, info), Status::Success);
        // Each key must hold v0 to v39. A smaller count means a write that had reported Success
        // was lost to the other writer.
        EXPECT_EQ(info.valueCount, static_cast<std::uint32_t>(kWritesEach)) << keyName;
    }
}

TEST_F(SharingTest, OpenersRacingOnANewFileAllSucceed) {
    // Regression: the loser of the switch to the write-ahead log used to fail with "locked".
    constexpr int kRounds = 10;
    constexpr int kOpeners = 8;
    for (int round = 0; round < kRounds; ++round) {
        // Each round needs a file that does not exist yet, race-0.db to race-9.db, because the
        // race is about setting up a new database.
        const auto file = folder_.path() / ("race-" + std::to_string(round) + ".db");
        // The threads block until the eighth arrives, so the constructors start almost together. A
        // latch cannot be reset, hence a new one per round.
        std::latch start(kOpeners);
        std::atomic<int> opened{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kOpeners; ++i) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                try {
                    Store store(file);
                    ++opened;
                } catch (const StoreOpenError& error) {
                    // The error is caught here because an exception leaving a thread function
                    // would terminate the whole test program.
                    ADD_FAILURE() << error.what();
                }
            });
        }
        for (auto& thread : threads) thread.join();
        ASSERT_EQ(opened.load(), kOpeners) << "round " << round;
    }
}

enum class Death { Exit, Abort, Kill };

// Runs `work` in a child process with its own Store, then makes the child die right away.
void inChildThenDie(const std::filesystem::path& file, Death death,
                    const std::function<bool(Store&)>& work) {
    // The Store is built after the fork, so the child owns its connection and inherits none from
    // the parent. Callers must keep to this and have no Store open here.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = false;
        {
            // The Store is left open on purpose: the child dies without closing it.
            auto* store = new Store(file);
            ok = work(*store);
        }
        // Code 3 reports that the work itself failed. `_exit` ends the child without running exit
        // handlers or static destructors copied from the parent.
        if (!ok) _exit(3);
        // No case needs a break, since `_exit` and `abort` do not return. The final `_exit(4)`
        // catches a failed `raise`, so the child cannot return into the test runner.
        switch (death) {
        case Death::Exit: _exit(0);
        case Death::Abort: abort();
        case Death::Kill: raise(SIGKILL);
        }
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The wait status tells a normal exit from a death by signal. A child that ended with code 3
    // or 4 fails whichever branch is taken.
    switch (death) {
    case Death::Exit: ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status; break;
    case Death::Abort: ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status; break;
    case Death::Kill: ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status; break;
    }
}

TEST_F(SharingTest, AValueWrittenByAProgramThatDiesRightAfterwardsIsReadable) {
    for (const Death death : {Death::Exit, Death::Abort, Death::Kill}) {
        // The rounds share one file, so each has its own value name; otherwise a value left by an
        // earlier round could satisfy the check.
        const std::string name = "written-before-death-" + std::to_string(static_cast<int>(death));
        // The body runs in the child, where a gtest failure would be recorded in memory that dies
        // with it. It therefore returns a bool, which becomes the exit code.
        inChildThenDie(storeFile(), death, [&](Store& store) {
            KeyRef key;
            const Value v = *stringValue("survives");
            return store.createKey(Root::LocalMachine, "SYSTEM\\Crash", key) == Status::Success &&
                   store.setValue(key, name, v.type, v.data) == Status::Success;
        });
        auto reader = openStore();
        KeyRef key;
        ASSERT_EQ(reader->openKey(Root::LocalMachine, "SYSTEM\\Crash", key), Status::Success);
        Value out;
        ASSERT_EQ(reader->queryValue(key, name, out), Status::Success) << name;
        EXPECT_EQ(readString(out), "survives");
    }
}

TEST_F(SharingTest, AWriterKilledMidStreamLeavesWholeTransactionsOnly) {
    // The child keeps rewriting two large values in one transaction, each filled with the
    // generation number; killed at an arbitrary point, the file must hold one whole generation.
    constexpr std::size_t kBytes = 64 * 1024;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        auto* store = new Store(storeFile());
        KeyRef key;
        if (store->createKey(Root::LocalMachine, "SYSTEM\\Torn", key) != Status::Success) _exit(3);
        for (std::uint8_t generation = 1;; ++generation) {
            const std::vector<std::uint8_t> data(kBytes, generation);
            // The status returned by the body decides the outcome: Success keeps both writes,
            // anything else undoes them.
            const Status status = store->transaction([&] {
                const Status first = store->setValue(key, "first", ValueType::Binary, data);
                return first != Status::Success ? first
                                                : store->setValue(key, "second", ValueType::Binary, data);
            });
            if (status != Status::Success) _exit(3);
            if (generation == 3) {
                const char byte = 1;
                if (write(ready[1], &byte, 1) != 1) _exit(3);
            }
        }
    }
    // With the parent's copy of the write end closed, `read` returns 0 if the child dies early,
    // instead of waiting forever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // The pause lets the writer carry on, so that the kill can land in the middle of a
    // transaction.
    usleep(20 * 1000);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;

    KeyRef key;
    ASSERT_EQ(store().openKey(Root::LocalMachine, "SYSTEM\\Torn", key), Status::Success);
    Value first;
    Value second;
    ASSERT_EQ(store().queryValue(key, "first", first), Status::Success);
    ASSERT_EQ(store().queryValue(key, "second", second), Status::Success);
    // The size is checked before `data[0]` is read, which would be undefined on an empty vector.
    ASSERT_EQ(first.data.size(), kBytes);
    const std::uint8_t generation = first.data[0];
    EXPECT_GE(generation, 3);
    EXPECT_EQ(first.data, std::vector<std::uint8_t>(kBytes, generation));
    // Equal contents in both values show that the pair was committed together, not merely that
    // each value is whole.
    EXPECT_EQ(second.data, first.data);
}

TEST_F(SharingTest, AFailedTransactionUndoesEveryChangeInIt) {
    KeyRef key = create(Root::LocalMachine, "SYSTEM\\Txn");
    set(key, "kept", dwordValue(1));
    const Status status = store().transaction([&] {
        const Value v = dwordValue(2);
        EXPECT_EQ(store().setValue(key, "kept", v.type, v.data), Status::Success);
        KeyRef child;
        EXPECT_EQ(store().createKey(key, "child", child), Status::Success);
        // The refused delete undoes only itself; the body then gives up, which undoes the rest.
        EXPECT_EQ(store().deleteTree(store().rootKey(Root::LocalMachine), "SOFTWARE"), Status::AccessDenied);
        return Status::InvalidArgument;
    });
    // The caller gets back the very status the body returned, so it can tell why the transaction
    // was undone.
    EXPECT_EQ(status, Status::InvalidArgument);
    Value out;
    ASSERT_EQ(store().queryValue(key, "kept", out), Status::Success);
    EXPECT_EQ(readDword(out), 1u);
    EXPECT_FALSE(store().keyExists(key, "child"));
}

}  // namespace
}  // namespace registry::testing
