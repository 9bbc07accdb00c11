/*
 * Drives the command line front end in-process: an argument list goes to machine::runCli with two
 * string streams, and the tests judge the exit code and both texts. Bad command lines are expected
 * to give exit code 2, runs and imports that fail give 1, and the rest give 0. What links one run
 * to the next inside a test is the store file passed with --registry, so several tests boot once
 * to fill it and then export, damage or lock it before the run they judge. Some tests call
 * parseCommandLine alone and look at the options it returns, without booting anything.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wdm.h>

#include "machine/cli.h"
#include "machine/machine.h"
#include "temp_registry.h"

namespace machinetest {
namespace {

struct CliRun {
    int exitCode;
    std::string out;
    std::string err;
};

// The streams are new for each call, so a test may compare the whole output of one run without
// leftovers from an earlier one. The hook is handed on to runCli; a test uses it to act on the
// driver's pool during the run.
CliRun run(std::vector<std::string> args, const machine::MachineHook& hook = {}) {
    std::ostringstream out, err;
    int code = machine::runCli(args, out, err, hook);
    return {code, out.str(), err.str()};
}

// Counts matches that do not overlap, because the search resumes after the end of the last one:
// "aa" is found twice in "aaaa", not three times. `part` must not be empty, since the search would
// then stay at the same position for good.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Overwrites the pages of the value table and its name index, as a disk fault would: the store
// still opens (the key tree is intact) but every value read or write fails.
void damageValueTable(const std::string& file) {
    sqlite3* db = nullptr;
    // Read-only, because SQLite is only asked where the pages lie; the damage itself is done on
    // the raw file further down.
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::int64_t> pages;
    sqlite3_stmt* q = nullptr;
    // The rootpage column holds the number of the page where the tree of a table or index begins.
    // The index is damaged along with the table so that a lookup by name fails as well as a scan.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT rootpage FROM sqlite_master WHERE name IN ('key_values', 'values_by_name')",
                                 -1, &q, nullptr),
              SQLITE_OK);
    while (sqlite3_step(q) == SQLITE_ROW) {
        pages.push_back(sqlite3_column_int64(q, 0));
    }
    sqlite3_finalize(q);
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    const std::int64_t pageSize = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    // Closed before the bytes change, so this connection neither holds a lock nor keeps cached
    // pages of the file.
    sqlite3_close(db);
    // One page for the table and one for the index. If either were renamed in the schema, the
    // query would find fewer rows and the test would go on with a store that is less damaged than
    // it believes.
    ASSERT_EQ(pages.size(), 2u);
    // Both in and out are needed: out alone would truncate the file, and the intact key tree would
    // be lost with it.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite marks a tree page by a first byte of 2, 5, 10 or 13. A page filled with 0xAB has none
    // of these, so reading it is reported as a malformed image.
    const std::string garbage(static_cast<std::size_t>(pageSize), '\xAB');
    for (const std::int64_t page : pages) {
        // SQLite numbers pages from 1, so with 4096-byte pages root page 3 begins at byte 8192.
        f.seekp((page - 1) * pageSize);
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    ASSERT_TRUE(f.good());
}

// One command line that must be refused. `name` becomes the suffix of the test's name, so it must
// be unique and made of letters and digits; `message` is a fragment looked for in the error text,
// not the whole of it.
struct RejectCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};
// GoogleTest finds this overload by argument lookup and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }


class CliRejectTest : public ::testing::TestWithParam<RejectCase> {};

// The usage text must follow on the error stream too, and the normal output must stay empty, so a
// refused command line can't be taken for a report.
TEST_P(CliRejectTest, BadCommandLinesFailWithAClearMessage) {
    const CliRun result = run(GetParam().args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("usage: kestrel-machine"), std::string::npos);
    EXPECT_TRUE(result.out.empty());
}

// The seconds cases each catch a different slip in number parsing. 86400.5 lies just past the
// limit; 1e300 fits a double but no clock, and 1e400 fits neither. NaN compares false with both
// bounds, so a check for "too small or too large" alone would let it through, and strtod-like
// parsers skip the blank in " 5". "kestrel," ends in a comma and so names an empty second model.
// With one board only index 0 exists, which makes stop:1 out of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliRejectTest,
    ::testing::Values(
        RejectCase{"UnknownModel", {"--boards", "kestrel,osprey"},
                   "kestrel-machine: unknown board model 'osprey' (known models: tarn, tarn-r2, ford,"},
        RejectCase{"EmptyModel", {"--boards", "kestrel,"}, "unknown board model ''"},
        RejectCase{"UnknownOs", {"--os", "win95"}, "--os needs xp or vista"},
        RejectCase{"UnknownAction", {"--pnp", "eject"}, "unknown PnP action 'eject'"},
        RejectCase{"BoardOutOfRange", {"--boards", "ford", "--pnp", "stop:1"},
                   "--pnp names board 1 but there are only 1 boards"},
        RejectCase{"NegativeSeconds", {"--run-for", "-3"}, "--run-for needs a number of seconds from 0 to 86400"},
        RejectCase{"SecondsPastADay", {"--run-for", "86400.5"}, "not '86400.5'"},
        RejectCase{"SecondsNoClockHolds", {"--run-for", "1e300"}, "not '1e300'"},
        RejectCase{"SecondsNoDoubleHolds", {"--run-for", "1e400"}, "not '1e400'"},
        RejectCase{"SecondsNotANumber", {"--run-for", "nan"}, "not 'nan'"},
        RejectCase{"SecondsInfinite", {"--run-for", "inf"}, "not 'inf'"},
        RejectCase{"SecondsWithSpace", {"--run-for", " 5"}, "not ' 5'"},
        RejectCase{"SecondsMissing", {"--run-for"}, "--run-for needs a number of seconds"},
        RejectCase{"MachineOptionWithReg", {"reg", "export", "f.reg", "--boards", "loch"},
                   "option --boards does not apply to reg"},
        RejectCase{"KeyWithoutExport", {"reg", "import", "f.reg", "--key", "HKLM\\SYSTEM"},
                   "--key belongs to reg export"},
        RejectCase{"UnknownCommand", {"--registry", "x.db", "export", "f.reg"}, "unknown command 'export'"},
        RejectCase{"MissingValue", {"--registry"}, "--registry needs a path"},
        RejectCase{"UnknownOption", {"--turbo"}, "unknown option '--turbo'"},
        RejectCase{"ClockOnABoardWithoutTheInput", {"--boards", "ford", "--clock", "wordclock=48000:0"},
                   "board 0 (ford) has no word clock input"},
        RejectCase{"ClockNobodyHas", {"--boards", "ford,kestrel", "--clock", "tdif=48000"},
                   "no board has a TDIF bus input"},
        RejectCase{"ClockBadRate", {"--clock", "digital=fast"}, "bad rate in --clock digital=fast"},
        RejectCase{"RegWithoutFile", {"reg", "export"}, "reg needs 'export FILE' or 'import FILE'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cli, ParsesBoardsPnpAndOs) {
    auto parsed = machine::parseCommandLine({"--boards", "loch,kestrel", "--os", "xp", "--pnp", "sleep:1", "--pnp",
                                             "wake", "--run-for", "0.5", "--dump"});
    // An assertion that ends the test, because std::get throws when the variant holds the error
    // instead.
    ASSERT_TRUE(std::holds_alternative<machine::CliOptions>(parsed));
    const auto& options = std::get<machine::CliOptions>(parsed);
    ASSERT_EQ(options.config.boards.size(), 2u);
    EXPECT_EQ(options.config.boards[0].model, sim::boards::BoardModel::Loch);
    EXPECT_EQ(options.config.boards[1].model, sim::boards::BoardModel::Kestrel);
    EXPECT_EQ(options.config.os, machine::OsLevel::WindowsXp);
    ASSERT_EQ(options.pnp.size(), 2u);
    EXPECT_EQ(options.pnp[0].action, machine::PnpAction::Sleep);
    EXPECT_EQ(options.pnp[0].board, 1u);
    // Without ":N" the board stays unset, which differs from naming board 0.
    EXPECT_FALSE(options.pnp[1].board.has_value());
    EXPECT_DOUBLE_EQ(options.runForSeconds, 0.5);
    EXPECT_TRUE(options.dump);
}

TEST(Cli, ClocksGoToEveryBoardWithThatInputOrToTheOneNamed) {
    // --clock stands before --boards here, so clocks can be matched to boards only after the whole
    // line is read. Board 1 (ford) lacks a word clock and is passed over without an error because
    // the clock named no board; the same clock with ":1" would be an error, as the
    // ClockOnABoardWithoutTheInput case shows for board 0.
    auto parsed = machine::parseCommandLine(
        {"--clock", "wordclock=96000", "--boards", "tarn,ford,fell", "--clock", "digital=none:1"});
    // The message operand is evaluated only when the assertion fails, so std::get<CliError> is not
    // reached on a good parse, where it would throw.
    ASSERT_TRUE(std::holds_alternative<machine::CliOptions>(parsed)) << std::get<machine::CliError>(parsed).message;
    const auto& boards = std::get<machine::CliOptions>(parsed).config.boards;
    ASSERT_EQ(boards[0].externalClocks.size(), 1u);
    EXPECT_EQ(boards[0].externalClocks[0].source, sim::boards::ExternalSource::WordClock);
    EXPECT_EQ(boards[0].externalClocks[0].rate, 96000u);
    ASSERT_EQ(boards[1].externalClocks.size(), 1u) << "ford has no word clock, but the digital input was named";
    EXPECT_EQ(boards[1].externalClocks[0].source, sim::boards::ExternalSource::DigitalInput);
    // "none" still makes an entry for the input, but one without a rate; the entry is not left
    // out.
    EXPECT_FALSE(boards[1].externalClocks[0].rate.has_value());
    // The digital clock was addressed to board 1, so board 2 must hold one entry and not two.
    EXPECT_EQ(boards[2].externalClocks.size(), 1u);
}

TEST(Cli, DumpIsOneJsonDocumentForTheDefaultKestrel) {
    TempRegistry registry;
    const CliRun result = run({"--dump", "--registry", registry.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // parse() throws on text after the document, so a summary printed next to the dump would fail
    // this test.
    const auto doc = nlohmann::json::parse(result.out);
    ASSERT_EQ(doc["boards"].size(), 1u);
    EXPECT_EQ(doc["boards"][0]["model"], "kestrel");
    EXPECT_EQ(doc["boards"][0]["modelCode"], 0x12142C5Bu);
    EXPECT_EQ(doc["boards"][0]["state"], 1);
}

TEST(Cli, SummaryNamesEachBoardWithStateAndModelCode) {
    TempRegistry registry;
    // Only board 1 is put to sleep, so a single report shows both a started board in D0 and a
    // powered down one in D3.
    const CliRun result = run({"--boards", "kestrel,loch", "--pnp", "sleep:1", "--registry", registry.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("slot 0  Varnock Kestrel (kestrel)  state 1 (started)  ModelCode 0x12142C5B  D0"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("(loch)  state 7 (powered down)  ModelCode 0x1214417E  D3"), std::string::npos)
        << result.out;
}

TEST(Cli, SummaryGivesAStartedBoardsRateClockAndFiltersAndNoneForAPoweredDownOne) {
    TempRegistry registry;
    const CliRun result = run({"--boards", "kestrel,loch", "--pnp", "sleep:1", "--registry", registry.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("        44100 Hz, clock source 0, locked\n"
                              "        filters: Varnock Kestrel Multi, Varnock Kestrel 1/2, Varnock Kestrel 3/4, "
                              "Varnock Kestrel AES/EBU, Varnock Kestrel Monitor, 1 control filter\n"),
              std::string::npos)
        << result.out;
    // The first and last match are the same, so the word occurs exactly once. Were it missing,
    // both searches would return npos and also compare equal, but the check above has already
    // required it.
    EXPECT_EQ(result.out.find("filters:"), result.out.rfind("filters:")) << result.out;  // the Loch sleeps
}

// The path is boot, export, import into an empty second store, then export again. Comparing two
// exports tests both directions at once: a value lost or altered by the import shows up as a
// difference in the second file.
TEST(Cli, RegExportAndImportRoundTripThroughTheStore) {
    TempRegistry registry, other;
    // TempRegistry deletes only the store and its -wal and -shm companions, so the test has to
    // remove the .reg files itself.
    const std::string file = registry.path() + ".reg";
    ASSERT_EQ(run({"--registry", registry.path()}).exitCode, 0) << "boot once so the driver writes its keys";
    const CliRun exported = run({"reg", "export", file, "--registry", registry.path()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const CliRun imported = run({"reg", "import", file, "--registry", other.path()});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    const std::string again = other.path() + ".reg";
    ASSERT_EQ(run({"reg", "export", again, "--registry", other.path()}).exitCode, 0);
    // Binary mode keeps line ends and encoding as written, so the comparison is byte for byte.
    std::ifstream a(file, std::ios::binary), b(again, std::ios::binary);
    std::string first((std::istreambuf_iterator<char>(a)), {}), second((std::istreambuf_iterator<char>(b)), {});
    // Two empty files would compare equal, so the equality below proves something only with this
    // check.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    std::remove(file.c_str());
    std::remove(again.c_str());
}

// The store has not been booted, so the export of HKLM\SOFTWARE must also succeed on a new store.
// The second run puts --registry between "reg" and its subcommand, which must not be mistaken for
// the file argument.
TEST(Cli, GlobalOptionsComeBeforeOrAfterTheRegCommand) {
    TempRegistry registry;
    const std::string file = registry.path() + ".reg";
    const CliRun before = run({"--registry", registry.path(), "reg", "export", file, "--key", "HKLM\\SOFTWARE"});
    EXPECT_EQ(before.exitCode, 0) << before.err;
    EXPECT_EQ(before.out, "exported " + file + "\n");
    const CliRun after = run({"reg", "--registry", registry.path(), "import", file});
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, "imported " + file + "\n");
    std::remove(file.c_str());
}

TEST(Cli, AStoppedBoardStaysStoppedThroughSleepAndWakeAndLeavesNothingBehind) {
    TempRegistry registry;
    const CliRun result = run({"--registry", registry.path(), "--pnp", "stop", "--pnp", "sleep", "--pnp", "wake"});
    EXPECT_EQ(result.exitCode, 0);
    // Verifier findings are printed on this stream as well, so an empty text also means that the
    // unload left no pool block behind.
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("state 4 (stopped)"), std::string::npos) << result.out;
}

TEST(Cli, EveryVerifierFindingIsPrintedAndFailsTheRun) {
    TempRegistry registry;
    // Two blocks the driver's pool tags never free: the unload reports one finding per tag.
    const CliRun result = run({"--registry", registry.path()}, [](machine::Machine&) {
        (void)ExAllocatePoolWithTag(NonPagedPool, 64, 'aTtK');
        (void)ExAllocatePoolWithTag(NonPagedPool, 32, 'bTtK');
    });
    // The leak shows only at unload, after the board ran normally, so the run must both print its
    // report and fail.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("state 1 (started)"), std::string::npos) << "the report is still printed";
    EXPECT_EQ(occurrences(result.err, "kestrel-machine: verifier: PoolLeak: "), 2u) << result.err;
    // The tag 'aTtK' is the number 0x6154744B. Its bytes lie in memory from the low end, 4B 74 54
    // 61, which reads "KtTa"; the finding shows the tag in that order, the reverse of the source
    // literal.
    EXPECT_NE(result.err.find("KtTa"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("KtTb"), std::string::npos) << result.err;
}

TEST(Cli, APnpActionOnABoardWithoutDeviceFailsTheRun) {
    TempRegistry registry;
    // The remove succeeds and leaves the board without a device, so it is the wake after it that
    // fails. Neither action names a board, yet the message must say which one was meant.
    const CliRun result = run({"--registry", registry.path(), "--pnp", "remove", "--pnp", "wake"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("kestrel-machine: wake on board 0: the board has no device (status 0xc000000e)"),
              std::string::npos)
        << result.err;
}

TEST(Cli, ABootOnADamagedStoreWarnsThatSettingsMayBeLostAndFails) {
    TempRegistry registry;
    // The value table must exist and hold data before it can be damaged, and the next boot must
    // have something to read from it.
    ASSERT_EQ(run({"--registry", registry.path()}).exitCode, 0) << "a first boot writes the device's values";
    damageValueTable(registry.path());
    const CliRun result = run({"--registry", registry.path()});
    EXPECT_EQ(result.exitCode, 1);
    // The message is checked in two pieces, so the words between "failed" and SQLite's own error
    // text are left open.
    EXPECT_NE(result.err.find("kestrel-machine: warning: the registry store " + registry.path() + " failed "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("database disk image is malformed); settings written during this run may be lost"),
              std::string::npos)
        << result.err;
}

// Imports `text` from a file with `reg import` into a store of its own.
struct ImportRun {
    // The file is already deleted when the caller gets this; the path is kept because error
    // messages quote it.
    std::string file;
    CliRun result;
};
ImportRun importText(const std::string& text) {
    TempRegistry registry;
    // The trailing underscore keeps the variable from hiding the function run(), which is called
    // two lines below.
    ImportRun run_{registry.path() + ".reg", {}};
    // The stream is a temporary that is destroyed at the end of this statement, so the text is
    // flushed and the file closed before the import opens it.
    std::ofstream(run_.file) << text;
    run_.result = run({"reg", "import", run_.file, "--registry", registry.path()});
    std::remove(run_.file.c_str());
    return run_;
}

TEST(Cli, ABootOnAReadOnlyStoreWarnsThatSettingsMayBeLostAndFails) {
    TempRegistry registry;
    ASSERT_EQ(run({"--registry", registry.path()}).exitCode, 0) << "a first boot creates the store";
    // permissions() replaces the whole mode by default, so this takes the write bits away as well
    // as setting the read bits.
    std::filesystem::permissions(registry.path(), std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::group_read |
                                                      std::filesystem::perms::others_read);
    // The boot runs in a child, as an unprivileged user when the tests run as root (root writes
    // a read-only file anyway). Exit 0: the run failed with the warning, as it should.
    constexpr int kCannotDropRoot = 77;
    // Dropping root can't be undone in this process, so it happens in a child. A failed
    // expectation there would not reach the parent's test result, so the child reports through its
    // exit status alone: 0, 1 or kCannotDropRoot.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        // The group goes first: once the user id is dropped, the process no longer has the right
        // to change its group.
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(kCannotDropRoot);
        }
        const CliRun result = run({"--registry", registry.path()});
        const bool warned = result.err.find("attempt to write a readonly database); settings written during this "
                                            "run may be lost") != std::string::npos;
        // _exit runs no destructors, so the child's copy of `registry` does not delete the store
        // that the parent still owns.
        _exit(result.exitCode == 1 && warned ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that died from a signal has no exit status to read, so that case fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotDropRoot) {
        GTEST_SKIP() << "running as root without a way to drop to an unprivileged user";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the boot on a read-only store did not fail with the warning";
}

TEST(Cli, AnImportErrorNamesTheFileAndLineOnce) {
    const ImportRun imported =
        importText("Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\P]\r\n@=\r\n");
    EXPECT_EQ(imported.result.exitCode, 1);
    EXPECT_EQ(imported.result.err, "kestrel-machine: reg import: " + imported.file +
                                       " line 3: no value data after = (expected \"text\", dword:, hex: or -)\n");
}

TEST(Cli, AMalformedRegFileReportsItsLine) {
    const ImportRun imported = importText(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n\"a\"=dword:zz\r\n");
    EXPECT_EQ(imported.result.exitCode, 1);
    EXPECT_NE(imported.result.err.find("line 4"), std::string::npos) << imported.result.err;
}

}  // namespace
}  // namespace machinetest
