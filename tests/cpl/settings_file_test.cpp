// Settings files on their own: the 360-byte image, which files a load takes, and the share modes
// of reading and writing, through the Win32 file functions on a drive C: in a temporary folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "win32/system_drive.h"

namespace fs = std::filesystem;

namespace {

// A record whose every byte says where it stands, so a shifted copy cannot pass.
DEVICE_DATA NumberedRecord() {
    // Byte i holds i * 7 + 3, cut to eight bits: 3, 10, 17 and so on, with byte 37 wrapping from
    // 262 to 6. As 7 is odd, a value comes back only after 256 bytes, so a copy shifted by less
    // than that differs everywhere.
    DEVICE_DATA record;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return record;
}

// Compares the raw bytes, padding included. That works because the records here are filled and
// copied as plain bytes.
bool SameRecord(const DEVICE_DATA& a, const DEVICE_DATA& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folder.
        root_ = fs::temp_directory_path() / ("kt_kst_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        // Creates every missing level. A parameterized test's name contains a slash, so its folder
        // lies one level deeper.
        fs::create_directories(root_ / "Mixes");
        // From here on C:\Mixes\live.kst means Mixes/live.kst under the folder just made.
        win32::setSystemDrive(root_);
    }
    void TearDown() override {
        // The drive setting lives outside the fixture, so it is taken back before the folder it
        // points to is deleted.
        win32::setSystemDrive(std::nullopt);
        fs::remove_all(root_);
    }
    // Writes around the functions under test, so a load is not checked against their own output.
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // anyone opens it.
    void writeHost(const std::string& name, const std::vector<unsigned char>& bytes) {
        std::ofstream(root_ / "Mixes" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Returns an empty vector for a missing file as well as for an empty one.
    std::vector<unsigned char> readHost(const std::string& name) {
        std::ifstream in(root_ / "Mixes" / name, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Gives no record both when the file does not open and when its contents are refused. The
    // handle is closed in either case before returning.
    std::optional<DEVICE_DATA> load(const char* path) {
        HANDLE file = settings_file::OpenForReading(path);
        if (file == INVALID_HANDLE_VALUE) return std::nullopt;
        std::optional<DEVICE_DATA> record = settings_file::ReadRecord(file);
        EXPECT_TRUE(CloseHandle(file));
        return record;
    }

    fs::path root_;
};

TEST_F(SettingsFileTest, TheImageIsTheMagicZerosTheRecordAndZeros) {
    const DEVICE_DATA record = NumberedRecord();
    const settings_file::Image image = settings_file::MakeImage(record);
    // Must hold before the bytes are indexed up to 359 below.
    ASSERT_EQ(image.size(), 360u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()), 4), "acro");
    // Two gaps of four bytes surround the record, which starts at byte 8. That leaves 360 - 8 - 4
    // = 348 bytes for it.
    for (std::size_t unused : {4u, 5u, 6u, 7u, 356u, 357u, 358u, 359u}) EXPECT_EQ(image[unused], 0) << "byte " << unused;
    EXPECT_EQ(std::memcmp(image.data() + 8, &record, sizeof record), 0);

    // Written through the C: path and read back from the host folder, which checks the drive
    // mapping and the bytes on disk together.
    ASSERT_TRUE(settings_file::WriteImage("C:\\Mixes\\live.kst", image));
    const std::vector<unsigned char> onDisk = readHost("live.kst");
    EXPECT_EQ(onDisk, std::vector<unsigned char>(image.begin(), image.end()));
}

// What a file holds and whether a load takes it.
struct Contents {
    const char* name;
    std::size_t size;       // bytes written: the image, cut short or followed by more
    const char* magic;      // the first four bytes
    bool unusedFilled;      // the two unused fields hold something other than zero
    bool loads;
};

void PrintTo(const Contents& c, std::ostream* os) { *os << c.name; }

// Combines the temporary drive with a table of file contents.
class FileCheckTest : public SettingsFileTest, public ::testing::WithParamInterface<Contents> {};

TEST_P(FileCheckTest, LoadsOnlyExactlyThreeHundredSixtyBytesBehindTheMagic) {
    const Contents& c = GetParam();
    const DEVICE_DATA record = NumberedRecord();
    settings_file::Image image = settings_file::MakeImage(record);
    // Done for every row; where the magic is the right one it changes nothing.
    std::memcpy(image.data(), c.magic, 4);
    if (c.unusedFilled) {
        // Patterns that a load must ignore: these fields are written as zero but not checked when
        // read.
        std::memset(image.data() + 4, 0xA5, 4);
        std::memset(image.data() + 356, 0x5A, 4);
    }
    std::vector<unsigned char> bytes(image.begin(), image.end());
    // Cuts the image short or fills it up with 0xEE. At 359 only the last unused byte is gone and
    // the record is whole, yet the load must still refuse it. At 361 or 720 the extra bytes are
    // ignored.
    bytes.resize(c.size, 0xEE);
    writeHost("file.kst", bytes);

    const std::optional<DEVICE_DATA> loaded = load("C:\\Mixes\\file.kst");
    // The record is compared only where a load was expected and took place.
    ASSERT_EQ(loaded.has_value(), c.loads);
    if (loaded) {
        EXPECT_TRUE(SameRecord(*loaded, record));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileCheckTest,
    ::testing::Values(Contents{"AWholeFile", 360, "acro", false, true},
                      Contents{"AFileWithOneByteMore", 361, "acro", false, true},
                      Contents{"AFileOfTwiceTheSize", 720, "acro", false, true},
                      Contents{"AFileWithSomethingInTheUnusedFields", 360, "acro", true, true},
                      Contents{"AFileOneByteShort", 359, "acro", false, false},
                      Contents{"AFileOfTheMagicAlone", 4, "acro", false, false},
                      Contents{"AnEmptyFile", 0, "acro", false, false},
                      Contents{"AFileWithTheMagicTurnedRound", 360, "orca", false, false},
                      Contents{"AFileWithAnUpperCaseMagic", 360, "ACRO", false, false}),
    [](const ::testing::TestParamInfo<Contents>& info) { return std::string(info.param.name); });

TEST_F(SettingsFileTest, AFileThatIsNotThereOrIsAFolderDoesNotOpen) {
    EXPECT_EQ(settings_file::OpenForReading("C:\\Mixes\\missing.kst"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(settings_file::OpenForReading("C:\\Mixes"), INVALID_HANDLE_VALUE);
    // Writing does not create a missing folder; it reports failure.
    EXPECT_FALSE(settings_file::WriteImage("C:\\NoFolder\\new.kst", settings_file::MakeImage(NumberedRecord())));
}

TEST_F(SettingsFileTest, AFileBeingReadCannotBeWrittenAndAWriteReplacesALongerFileWhole) {
    // Longer than an image and filled with another value, so that any of the old 140 bytes left
    // behind the new 360 would show.
    writeHost("live.kst", std::vector<unsigned char>(500, 0x11));
    const settings_file::Image image = settings_file::MakeImage(NumberedRecord());

    HANDLE reading = settings_file::OpenForReading("C:\\Mixes\\live.kst");
    ASSERT_NE(reading, INVALID_HANDLE_VALUE);
    // Another reader may look at it meanwhile; no writer may change it.
    HANDLE second = settings_file::OpenForReading("C:\\Mixes\\live.kst");
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_FALSE(settings_file::WriteImage("C:\\Mixes\\live.kst", image));
    // The refused write must not even have emptied the file: opening has to fail before anything
    // is cut off.
    EXPECT_EQ(readHost("live.kst"), std::vector<unsigned char>(500, 0x11));
    // The write below can succeed only after this last reader is closed.
    EXPECT_TRUE(CloseHandle(reading));

    ASSERT_TRUE(settings_file::WriteImage("C:\\Mixes\\live.kst", image));
    EXPECT_EQ(readHost("live.kst"), std::vector<unsigned char>(image.begin(), image.end()));
    const std::optional<DEVICE_DATA> loaded = load("C:\\Mixes\\live.kst");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(SameRecord(*loaded, NumberedRecord()));
}

struct Title {
    const char* name;
    const char* path;
    const char* title;
};

void PrintTo(const Title& c, std::ostream* os) { *os << c.name; }

// Needs no drive or folder, because the function works on the text of the path alone.
class FileTitleTest : public ::testing::TestWithParam<Title> {};

TEST_P(FileTitleTest, IsTheNameWithoutItsExtension) {
    EXPECT_EQ(settings_file::FileTitle(GetParam().path), GetParam().title);
}

// The name begins after the last slash of either kind, and the extension begins at the last dot
// within the name. So live.v2.kst loses only .kst, and the dot in Mix.es does not count. A dot at
// the very start is part of the name, which keeps .kst from becoming empty.
INSTANTIATE_TEST_SUITE_P(
    Paths, FileTitleTest,
    ::testing::Values(Title{"AFullPath", "C:\\Mixes\\live.kst", "live"},
                      Title{"ForwardSlashes", "C:/Mixes/live.kst", "live"},
                      Title{"ANameWithTwoDots", "C:\\Mixes\\live.v2.kst", "live.v2"},
                      Title{"ANameWithoutExtension", "C:\\Mixes\\live", "live"},
                      Title{"ADotInTheFolderOnly", "C:\\Mix.es\\live", "live"},
                      Title{"ANameStartingWithADot", "C:\\Mixes\\.kst", ".kst"},
                      Title{"ABareName", "live.kst", "live"}),
    [](const ::testing::TestParamInfo<Title>& info) { return std::string(info.param.name); });

}  // namespace
