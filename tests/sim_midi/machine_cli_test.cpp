// kestrel-machine's MIDI options: a source played into a board's input from the end of boot,
// the output recording written to a file, and the refusals that name what is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "kt_test/registry_path.h"
#include "machine/cli.h"

namespace sim_midi_test {
namespace {

struct CliRun {
    int exitCode;
    std::string out;
    std::string err;
};

class MidiCliTest : public testing::Test {
protected:
    CliRun run(std::vector<std::string> args) {
        args.insert(args.end(), {"--registry", kt_test::RegistryPathForThisTest("sim_midi_cli")});
        std::ostringstream out, err;
        const int code = machine::runCli(args, out, err);
        return {code, out.str(), err.str()};
    }
    std::string file(const std::string& name, const std::string& contents) {
        const std::filesystem::path path =
            std::filesystem::path(testing::TempDir()) / (std::to_string(getpid()) + "_" + name);
        std::ofstream(path, std::ios::binary) << contents;
        made_.push_back(path);
        return path.string();
    }
    ~MidiCliTest() override {
        for (const auto& path : made_) std::filesystem::remove(path);
    }

private:
    std::vector<std::filesystem::path> made_;
};

TEST_F(MidiCliTest, AByteListPlaysIntoTheInputAndTheOutputRecordingIsWritten) {
    const std::string in = file("in.txt", "0 90 3C 64\n1000000 F8\n");
    const std::string out = file("out.txt", "stale\n");
    const CliRun result =
        run({"--boards", "kestrel,loch", "--midi-in", "1=" + in, "--midi-out", "1=" + out, "--run-for", "0.01",
             "--dump"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json dump = nlohmann::json::parse(result.out);
    EXPECT_FALSE(dump["boards"][0].contains("midi"));  // the Varnock Kestrel has no MIDI ports
    const nlohmann::json& midi = dump["boards"][1]["midi"];
    EXPECT_EQ(midi["inputDelivered"], 4);
    EXPECT_EQ(midi["inputPending"], 0);
    EXPECT_EQ(midi["receiveOverruns"], 0);
    // Nothing in the package sends MIDI yet: the recording is written, and empty.
    EXPECT_EQ(midi["output"], nlohmann::json::array());
    std::ifstream written(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "");
}

TEST_F(MidiCliTest, TheSummaryNamesTheMidiPortsOfTheBoardsThatHaveThem) {
    const CliRun result = run({"--boards", "loch,kestrel"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("carries 2 analog in, 2 analog out, digital in/out, 2 converters, MIDI in/out\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("MIDI in/out"), result.out.rfind("MIDI in/out"));  // once: the Kestrel has none
}

TEST_F(MidiCliTest, RefusalsNameTheBoardOrTheFile) {
    const std::string damaged = file("damaged.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\x10", 22));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    for (const Case& c : {
             Case{{"--midi-in", "0=x.mid"}, 2, "board 0 (kestrel) has no MIDI ports"},
             Case{{"--boards", "mere", "--midi-out", "1=x.txt"}, 2, "--midi-out names board 1 but there are only 1"},
             Case{{"--boards", "mere", "--midi-in", "x.mid"}, 2, "bad --midi-in 'x.mid' (expected N=FILE"},
             Case{{"--boards", "mere", "--midi-in", "0="}, 2, "bad --midi-in '0='"},
             Case{{"--boards", "mere", "--midi-in", "0=" + damaged}, 1,
                  "--midi-in 0: " + damaged + ": the chunk at byte 14 declares 16 bytes but only 0 follow"},
             Case{{"--boards", "fell", "--midi-out", "0=/nonexistent/dir/out.txt"}, 1,
                  "--midi-out 0: cannot write /nonexistent/dir/out.txt"},
         }) {
        SCOPED_TRACE(c.args.back());
        const CliRun result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_NE(result.err.find("kestrel-machine: " + c.message), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace sim_midi_test
