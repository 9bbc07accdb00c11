// kestrel-ctl as a script uses it: each run boots the machine from the same registry store, so a
// setting made by one run is what the next run reads.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "kt_test/registry_path.h"

namespace panel_test {
namespace {

struct CtlRun {
    int exit = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Quote(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class KestrelCtl : public ::testing::Test {
protected:
    KestrelCtl() : registry_(kt_test::RegistryPathForThisTest("ctl")) {}

    // Runs kestrel-ctl with the test's registry store; `input` is its standard input.
    CtlRun ctl(const std::vector<std::string>& args, const std::string& input = "", bool withRegistry = true)
    {
        const auto dir = std::filesystem::path(testing::TempDir());
        const std::string stem = "ctl_" + std::to_string(getpid()) + "_" + std::to_string(runs_++);
        const auto inPath = dir / (stem + ".in"), outPath = dir / (stem + ".out"), errPath = dir / (stem + ".err");
        std::ofstream(inPath) << input;
        std::string command = Quote(KESTREL_CTL_PATH);
        if (withRegistry)
            command += " --registry " + Quote(registry_);
        for (const auto& arg : args)
            command += " " + Quote(arg);
        command += " <" + Quote(inPath) + " >" + Quote(outPath) + " 2>" + Quote(errPath);
        CtlRun run;
        const int status = std::system(command.c_str());
        run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = Slurp(outPath);
        run.err = Slurp(errPath);
        for (const auto& path : {inPath, outPath, errPath})
            std::filesystem::remove(path);
        return run;
    }

    std::string registry_;
    int runs_ = 0;
};

TEST_F(KestrelCtl, ASettingMadeByOneRunIsReadByTheNextInDecibelsAndAsJson)
{
    CtlRun set = ctl({"set", "dac-level", "3", "-6dB"});
    ASSERT_EQ(set.exit, 0) << set.err;
    EXPECT_EQ(set.out, "dac-level 3: -6.00 dB\n");

    // Options after the command, too.
    CtlRun get = ctl({"get", "dac-level", "3", "--json"});
    ASSERT_EQ(get.exit, 0) << get.err;
    const auto value = nlohmann::json::parse(get.out);
    EXPECT_EQ(value["setting"], "dac-level");
    EXPECT_EQ(value["channel"], 3);
    EXPECT_EQ(value["value"], -6.0);

    ASSERT_EQ(ctl({"set", "sample-rate", "48000"}).exit, 0);
    ASSERT_EQ(ctl({"set", "dac-level", "4", "off"}).exit, 0);
    CtlRun dump = ctl({"--json", "dump"});
    ASSERT_EQ(dump.exit, 0) << dump.err;
    const auto data = nlohmann::json::parse(dump.out)["deviceData"];
    EXPECT_EQ(data.size(), 27u);
    EXPECT_EQ(data["sampleRate"], 48000);
    EXPECT_EQ(data["dacLevel"][2], -6.0);
    EXPECT_EQ(data["dacLevel"][3], -128.0) << "off reads as -128 dB";
    EXPECT_EQ(data["spdifSettings"]["emphasis"], 3);

    CtlRun text = ctl({"get", "dac-level", "4"});
    EXPECT_EQ(text.out, "dac-level 4: off\n");

    CtlRun pan = ctl({"set", "input-mixer-pan", "2", "-40"});
    EXPECT_EQ(pan.out, "input-mixer-pan 2: -40.00\n") << pan.err;
    CtlRun mute = ctl({"set", "mute", "0x5"});
    EXPECT_EQ(mute.out, "mute: 0x0000000000000005\n") << mute.err;
}

TEST_F(KestrelCtl, ListAndMetersReadEveryBoardOfTheNamedMachine)
{
    CtlRun list = ctl({"list", "--boards", "kestrel,tarn", "--json"});
    ASSERT_EQ(list.exit, 0) << list.err;
    const auto boards = nlohmann::json::parse(list.out)["boards"];
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0]["modelCode"], "0x12142C5B");
    EXPECT_EQ(boards[1]["modelCode"], "0x1214205B");
    EXPECT_EQ(boards[0]["driver"]["build"], 5078);

    CtlRun meters = ctl({"meters", "--json", "--boards", "kestrel,tarn", "--device", "1"});
    ASSERT_EQ(meters.exit, 0) << meters.err;
    const auto levels = nlohmann::json::parse(meters.out)["meters"];
    ASSERT_EQ(levels.size(), 32u);
    EXPECT_EQ(levels[0], -144.0) << "an idle board";
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    int exit;
    const char* message;
};

class KestrelCtlErrors : public KestrelCtl, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(KestrelCtlErrors, NameTheBadValueAndFail)
{
    const ErrorCase& c = GetParam();
    CtlRun run = ctl(c.args);
    EXPECT_EQ(run.exit, c.exit) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
}

const ErrorCase kErrorCases[] = {
    {"ChannelAboveTen", {"set", "dac-level", "11", "-6"}, 1, "set dac-level 11 -6: DEP_ERR_BAD_CHANNEL (channels 1..10)"},
    {"MixerOutputChannelThree", {"set", "mixer-output-level", "3", "0"}, 1, "DEP_ERR_BAD_CHANNEL (channels 1..2)"},
    {"ChannelWiderThan16Bits", {"set", "dac-level", "65537", "0"}, 1, "DEP_ERR_BAD_CHANNEL"},
    {"GetOfChannelZero", {"get", "adc-level", "0"}, 1, "get adc-level 0: DEP_ERR_BAD_CHANNEL"},
    {"LevelThatIsNoNumber", {"set", "dac-level", "1", "loud"}, 1, "DEP_ERR_BAD_VALUE (not a level in dB: 'loud'"},
    {"SourceEight", {"set", "output-source", "1", "8"}, 1, "DEP_ERR_BAD_SOURCE (sources 0..7)"},
    {"OutputZero", {"set", "output-source", "0", "2"}, 1, "DEP_ERR_BAD_OUTPUT (outputs 1..10)"},
    {"SyncSourceFour", {"set", "sync-source", "4"}, 1, "DEP_ERR_BAD_VALUE (sync sources 0..3)"},
    {"ReadOnlySetting", {"set", "clock-status", "1"}, 1, "clock-status is read only"},
    {"DeviceNotThere", {"--device", "1", "get", "sample-rate"}, 1, "device 1: DEP_ERR_BAD_DEVICE (1 board found)"},
    {"UnknownSetting", {"get", "volume"}, 2, "unknown setting 'volume'"},
    {"UnknownCommand", {"frobnicate"}, 2, "unknown command 'frobnicate'"},
    {"UnknownBoardModel", {"list", "--boards", "kestrel,nope"}, 2, "unknown board model 'nope'"},
    {"MissingValue", {"set", "dac-level", "1"}, 2, "set dac-level takes CHANNEL VALUE"},
    {"BadDeviceNumber", {"list", "--device", "x"}, 2, "--device needs a board number from 0 to 3, not 'x'"},
};

INSTANTIATE_TEST_SUITE_P(Cases, KestrelCtlErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KestrelCtl, HelpNamesTheCommandsBeforeOrAfterThem)
{
    for (const auto& args : {std::vector<std::string>{"--help"}, std::vector<std::string>{"get", "--help"}}) {
        CtlRun help = ctl(args, "", false);
        EXPECT_EQ(help.exit, 0);
        EXPECT_NE(help.out.find("usage: kestrel-ctl [options] COMMAND [ARGS]"), std::string::npos);
        EXPECT_NE(help.out.find("watch"), std::string::npos);
    }
}

TEST_F(KestrelCtl, WatchReportsTheChangeItAppliedFromItsInputWithTheNewDeviceData)
{
    CtlRun watch = ctl({"watch", "--json", "--interval", "20"}, "set dac-level 2 -12\n");
    ASSERT_EQ(watch.exit, 0) << watch.err;
    std::istringstream lines(watch.out);
    int meterLines = 0;
    std::optional<nlohmann::json> change;
    for (std::string line; std::getline(lines, line);) {
        const auto event = nlohmann::json::parse(line);
        if (event["event"] == "meters") {
            ++meterLines;
            EXPECT_EQ(event["meters"].size(), 32u);
        } else if (event["event"] == "settingsChanged" && !change) {
            change = event;
        }
    }
    ASSERT_TRUE(change.has_value()) << watch.out;
    EXPECT_EQ((*change)["deviceData"]["dacLevel"][1], -12.0);
    EXPECT_GE(meterLines, 1);
}

}  // namespace
}  // namespace panel_test
