// kt_bitgen refuses descriptions that would not make a loadable image, naming the problem, and
// writes no source for them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct BadDescription {
    const char* name;
    const char* text;
    const char* message;  // part of the error the tool must print
};


class BitgenRefuses : public ::testing::TestWithParam<BadDescription> {};

TEST_P(BitgenRefuses, WithAClearErrorAndNoOutput) {
    const fs::path dir = fs::temp_directory_path() / ("kt_bitgen_test_" + std::string(GetParam().name));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "in.fpga") << GetParam().text;
    const std::string command = std::string(KT_BITGEN_PATH) + " --source " + (dir / "out.cpp").string() +
                                " --image g_X " + (dir / "in.fpga").string() + " " +
                                (dir / "out.bit").string() + " 2> " + (dir / "err.txt").string();
    EXPECT_NE(std::system(command.c_str()), 0);
    std::stringstream error;
    error << std::ifstream(dir / "err.txt").rdbuf();
    EXPECT_NE(error.str().find(GetParam().message), std::string::npos) << error.str();
    EXPECT_FALSE(fs::exists(dir / "out.cpp"));
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, BitgenRefuses,
    ::testing::Values(
        BadDescription{"WrongLength",
                       "design x.ncd\npart 2s50tq144\ndate 2003/01/01\ntime 00:00:00\n"
                       "data-length 16\ndummy\nsync\nnoop\n",
                       "comes to 12 bytes, the description declares 16"},
        BadDescription{"UnknownKeyword",
                       "design x.ncd\npart 2s50tq144\ndate 2003/01/01\ntime 00:00:00\n"
                       "data-length 8\nsinc\n",
                       "in.fpga:6: unknown keyword 'sinc'"},
        BadDescription{"FramesBeforeTheFrameLength",
                       "design x.ncd\npart 2s50tq144\ndate 2003/01/01\ntime 00:00:00\n"
                       "data-length 8\nframes\n column c frames=1 zero\nend\n",
                       "needs FLR written before it"},
        BadDescription{"MissingPart",
                       "design x.ncd\ndate 2003/01/01\ntime 00:00:00\ndata-length 4\nsync\n",
                       "no 'part' given"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
