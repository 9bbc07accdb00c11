#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "machine/cli.h"
#include "temp_registry.h"

namespace machinetest {
namespace {

struct CliRun {
    int exitCode;
    std::string out;
    std::string err;
};

CliRun run(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = machine::runCli(args, out, err);
    return {code, out.str(), err.str()};
}

struct RejectCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }


class CliRejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(CliRejectTest, BadCommandLinesFailWithAClearMessage) {
    const CliRun result = run(GetParam().args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("usage: kestrel-machine"), std::string::npos);
    EXPECT_TRUE(result.out.empty());
}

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
        RejectCase{"BadSeconds", {"--run-for", "-3"}, "--run-for needs a number of seconds"},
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
    ASSERT_TRUE(std::holds_alternative<machine::CliOptions>(parsed));
    const auto& options = std::get<machine::CliOptions>(parsed);
    ASSERT_EQ(options.config.boards.size(), 2u);
    EXPECT_EQ(options.config.boards[0].model, sim::boards::BoardModel::Loch);
    EXPECT_EQ(options.config.boards[1].model, sim::boards::BoardModel::Kestrel);
    EXPECT_EQ(options.config.os, machine::OsLevel::WindowsXp);
    ASSERT_EQ(options.pnp.size(), 2u);
    EXPECT_EQ(options.pnp[0].action, machine::PnpAction::Sleep);
    EXPECT_EQ(options.pnp[0].board, 1u);
    EXPECT_FALSE(options.pnp[1].board.has_value());
    EXPECT_DOUBLE_EQ(options.runForSeconds, 0.5);
    EXPECT_TRUE(options.dump);
}

TEST(Cli, ClocksGoToEveryBoardWithThatInputOrToTheOneNamed) {
    auto parsed = machine::parseCommandLine(
        {"--clock", "wordclock=96000", "--boards", "tarn,ford,fell", "--clock", "digital=none:1"});
    ASSERT_TRUE(std::holds_alternative<machine::CliOptions>(parsed)) << std::get<machine::CliError>(parsed).message;
    const auto& boards = std::get<machine::CliOptions>(parsed).config.boards;
    ASSERT_EQ(boards[0].externalClocks.size(), 1u);
    EXPECT_EQ(boards[0].externalClocks[0].source, sim::boards::ExternalSource::WordClock);
    EXPECT_EQ(boards[0].externalClocks[0].rate, 96000u);
    ASSERT_EQ(boards[1].externalClocks.size(), 1u) << "ford has no word clock, but the digital input was named";
    EXPECT_EQ(boards[1].externalClocks[0].source, sim::boards::ExternalSource::DigitalInput);
    EXPECT_FALSE(boards[1].externalClocks[0].rate.has_value());
    EXPECT_EQ(boards[2].externalClocks.size(), 1u);
}

TEST(Cli, DumpIsOneJsonDocumentForTheDefaultKestrel) {
    TempRegistry registry;
    const CliRun result = run({"--dump", "--registry", registry.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto doc = nlohmann::json::parse(result.out);
    ASSERT_EQ(doc["boards"].size(), 1u);
    EXPECT_EQ(doc["boards"][0]["model"], "kestrel");
    EXPECT_EQ(doc["boards"][0]["modelCode"], 0x12142C5Bu);
    EXPECT_EQ(doc["boards"][0]["state"], 1);
}

TEST(Cli, SummaryNamesEachBoardWithStateAndModelCode) {
    TempRegistry registry;
    const CliRun result = run({"--boards", "kestrel,loch", "--pnp", "sleep:1", "--registry", registry.path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("slot 0  Varnock Kestrel (kestrel)  state 1 (started)  ModelCode 0x12142C5B  D0"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("(loch)  state 7 (powered down)  ModelCode 0x1214417E  D3"), std::string::npos)
        << result.out;
}

TEST(Cli, RegExportAndImportRoundTripThroughTheStore) {
    TempRegistry registry, other;
    const std::string file = registry.path() + ".reg";
    ASSERT_EQ(run({"--registry", registry.path()}).exitCode, 0) << "boot once so the driver writes its keys";
    const CliRun exported = run({"reg", "export", file, "--registry", registry.path()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const CliRun imported = run({"reg", "import", file, "--registry", other.path()});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    const std::string again = other.path() + ".reg";
    ASSERT_EQ(run({"reg", "export", again, "--registry", other.path()}).exitCode, 0);
    std::ifstream a(file, std::ios::binary), b(again, std::ios::binary);
    std::string first((std::istreambuf_iterator<char>(a)), {}), second((std::istreambuf_iterator<char>(b)), {});
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    std::remove(file.c_str());
    std::remove(again.c_str());
}

TEST(Cli, AMalformedRegFileReportsItsLine) {
    TempRegistry registry;
    const std::string file = registry.path() + ".reg";
    {
        std::ofstream f(file);
        f << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n\"a\"=dword:zz\r\n";
    }
    const CliRun result = run({"reg", "import", file, "--registry", registry.path()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("line 4"), std::string::npos) << result.err;
    std::remove(file.c_str());
}

}  // namespace
}  // namespace machinetest
