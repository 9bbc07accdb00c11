// The file functions on a drive C: in a temporary folder: Windows path rules, find patterns,
// attributes, delete and read, and paths that try to leave the drive.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "win32/system_drive.h"

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class DriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("kt_drive_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        drive_ = root_ / "drive_c";
        writeText(drive_ / "Windows" / "inf" / "oem1.inf", "Varnock Kestrel\r\n");
        writeText(drive_ / "Windows" / "inf" / "OEM1.PNF", "pnf");
        writeText(drive_ / "Windows" / "inf" / "oem10.inf", "other");
        writeText(drive_ / "Windows" / "inf" / "machine.inf", "base");
        writeText(drive_ / "Windows" / "inf" / "readme", "no extension");
        fs::create_directories(drive_ / "Windows" / "system32" / "drivers");
        // Outside the drive: what an escape would reach.
        writeText(root_ / "secret.txt", "outside");
        fs::create_directories(root_ / "outside_dir");
        writeText(root_ / "outside_dir" / "kestrel.sys", "outside");
        win32::setSystemDrive(drive_);
    }
    void TearDown() override {
        win32::setSystemDrive(std::nullopt);
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }

    std::vector<std::string> find(const char* pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data{};
        HANDLE search = FindFirstFileA(pattern, &data);
        if (search == INVALID_HANDLE_VALUE) {
            names.push_back("error " + std::to_string(GetLastError()));
            return names;
        }
        do {
            names.push_back(data.cFileName);
        } while (FindNextFileA(search, &data));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(search));
        return names;
    }

    fs::path root_;
    fs::path drive_;
};

TEST_F(DriveTest, TheWindowsFolderIsCWindowsAndAShortBufferGetsTheSizeNeeded) {
    char buffer[MAX_PATH];
    EXPECT_EQ(GetWindowsDirectoryA(buffer, MAX_PATH), 10u);
    EXPECT_STREQ(buffer, "C:\\Windows");
    EXPECT_EQ(GetWindowsDirectoryA(buffer, 10), 11u);
}

TEST_F(DriveTest, NamesAreFoundWithoutRegardToCaseAndEitherSlash) {
    EXPECT_EQ(GetFileAttributesA("c:/WINDOWS/Inf/OEM1.inf"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesA("C:\\Windows\\system32\\"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesA("C:\\Windows\\inf\\oem1.inf. . "), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesA("C:\\Windows\\inf\\oem2.inf"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA("C:\\Windows\\nofolder\\oem1.inf"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA("C:\\Windows\\inf\\oem1.inf\\x"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA("C:\\Windows\\in<f"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(DriveTest, TheCurrentDirectoryTakesRelativePathsAndKeepsTheStoredCase) {
    char buffer[MAX_PATH];
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), 3u);
    EXPECT_STREQ(buffer, "C:\\");
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\windows\\INF"));
    EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), 14u);
    EXPECT_STREQ(buffer, "C:\\Windows\\inf");
    EXPECT_EQ(GetCurrentDirectoryA(5, buffer), 15u);
    EXPECT_EQ(GetFileAttributesA("oem10.inf"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributesA("..\\system32\\drivers"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(SetCurrentDirectoryA("oem10.inf"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_FALSE(SetCurrentDirectoryA("C:\\Windows\\lastgood"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(DriveTest, FindListsMatchesInUpperCaseOrderWithTheDotEntries) {
    EXPECT_EQ(find("C:\\Windows\\inf\\*.inf"), (std::vector<std::string>{"machine.inf", "oem1.inf", "oem10.inf"}));
    EXPECT_EQ(find("C:\\Windows\\inf\\OEM*.INF"), (std::vector<std::string>{"oem1.inf", "oem10.inf"}));
    EXPECT_EQ(find("C:\\Windows\\inf\\oem?.*"), (std::vector<std::string>{"oem1.inf", "OEM1.PNF"}));
    EXPECT_EQ(find("C:\\Windows\\inf\\*.*"),
              (std::vector<std::string>{".", "..", "machine.inf", "oem1.inf", "OEM1.PNF", "oem10.inf", "readme"}));
    EXPECT_EQ(find("C:\\*"), (std::vector<std::string>{"Windows"}));
    EXPECT_EQ(find("C:\\Windows\\inf\\*.sys"), (std::vector<std::string>{"error 2"}));
    EXPECT_EQ(find("C:\\Windows\\other\\*.inf"), (std::vector<std::string>{"error 3"}));
}

TEST_F(DriveTest, AReadOnlyFileIsDeletedOnlyAfterItsAttributesAreCleared) {
    const char* path = "C:\\Windows\\inf\\oem1.inf";
    ASSERT_TRUE(SetFileAttributesA(path, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesA(path), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileA(path));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesA(path), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA(path));
    EXPECT_FALSE(fs::exists(drive_ / "Windows" / "inf" / "oem1.inf"));
    EXPECT_FALSE(DeleteFileA(path));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeleteFileA("C:\\Windows\\inf"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(DriveTest, AnOpenFileIsReadFromItsStartAndCannotBeDeletedUntilClosed) {
    HANDLE file = CreateFileA("C:\\WINDOWS\\INF\\OEM1.INF", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[260] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "Varnock Kestrel\r\n");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_FALSE(DeleteFileA("C:\\Windows\\inf\\oem1.inf"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_TRUE(DeleteFileA("C:\\Windows\\inf\\oem1.inf"));

    HANDLE created = CreateFileA("C:\\Windows\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(created, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    EXPECT_TRUE(CloseHandle(created));
    EXPECT_EQ(fs::file_size(drive_ / "Windows" / "new.txt"), 3u);
    EXPECT_EQ(CreateFileA("C:\\Windows\\NEW.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

// Each attempt names something that exists outside the drive; every one must fail as a missing
// file or folder does and leave the outside untouched.
struct Escape {
    const char* name;
    std::string path;
    DWORD error;
};

class EscapeTest : public DriveTest, public ::testing::WithParamInterface<Escape> {};

TEST_P(EscapeTest, IsRefusedAsAMissingPathAndTouchesNothingOutside) {
    // Links inside the Windows folder that point out of the drive.
    fs::create_directory_symlink(root_ / "outside_dir", drive_ / "Windows" / "linkdir");
    fs::create_symlink(root_ / "secret.txt", drive_ / "Windows" / "inf" / "linked.inf");
    std::string path = GetParam().path;
    const std::string rootText = root_.string();
    if (const auto at = path.find("$ROOT"); at != std::string::npos) path.replace(at, 5, rootText);
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\Windows\\inf"));

    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), GetParam().error);
    EXPECT_FALSE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    WIN32_FIND_DATAA data{};
    EXPECT_EQ(FindFirstFileA(path.c_str(), &data), INVALID_HANDLE_VALUE);

    EXPECT_TRUE(fs::exists(root_ / "secret.txt"));
    EXPECT_TRUE(fs::exists(root_ / "outside_dir" / "kestrel.sys"));
    EXPECT_EQ(fs::status(root_ / "secret.txt").permissions() & fs::perms::owner_write, fs::perms::owner_write);
    std::ifstream in(root_ / "secret.txt");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "outside");
}

INSTANTIATE_TEST_SUITE_P(
    PathsOutOfTheDrive, EscapeTest,
    ::testing::Values(Escape{"DotDotAboveTheRoot", "C:\\..\\..\\secret.txt", ERROR_FILE_NOT_FOUND},
                      Escape{"RelativeDotDots", "..\\..\\..\\..\\secret.txt", ERROR_FILE_NOT_FOUND},
                      Escape{"DotDotIntoAHostFolder", "C:\\Windows\\..\\..\\outside_dir\\kestrel.sys", ERROR_PATH_NOT_FOUND},
                      Escape{"AbsoluteHostPath", "$ROOT/secret.txt", ERROR_PATH_NOT_FOUND},
                      Escape{"AnotherDrive", "D:\\secret.txt", ERROR_PATH_NOT_FOUND},
                      Escape{"UncPath", "\\\\localhost\\c$\\secret.txt", ERROR_PATH_NOT_FOUND},
                      Escape{"LinkedFolder", "C:\\Windows\\linkdir\\kestrel.sys", ERROR_PATH_NOT_FOUND},
                      Escape{"LinkedFile", "C:\\Windows\\inf\\linked.inf", ERROR_FILE_NOT_FOUND}),
    [](const ::testing::TestParamInfo<Escape>& info) { return std::string(info.param.name); });

TEST_F(DriveTest, DotDotsStopAtTheRootSoACreatedFileLandsOnTheDrive) {
    HANDLE file = CreateFileA("C:\\Windows\\..\\..\\..\\secret.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteFile(file, "inside", 6, nullptr, nullptr));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(fs::file_size(drive_ / "secret.txt"), 6u);
    EXPECT_EQ(fs::file_size(root_ / "secret.txt"), 7u);  // "outside" untouched
    EXPECT_EQ(CreateFileA("$ROOT/outside_dir/new.sys", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA((root_.string() + "/outside_dir/new.sys").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CreateFileA("C:\\Windows\\linkdir\\new.sys", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_FALSE(fs::exists(root_ / "outside_dir" / "new.sys"));
}

// A second open of a file that one handle holds: it succeeds only when each side shares what the
// other does, and a refused truncating open leaves the contents alone.
struct Sharing {
    const char* name;
    DWORD firstAccess, firstShare;
    DWORD secondAccess, secondShare, secondDisposition;
    bool opens;
};

void PrintTo(const Sharing& c, std::ostream* os) { *os << c.name; }

class SharingTest : public DriveTest, public ::testing::WithParamInterface<Sharing> {};

TEST_P(SharingTest, ASecondOpenFollowsBothShareModes) {
    const Sharing& c = GetParam();
    const char* path = "C:\\Windows\\inf\\oem1.inf";
    HANDLE first = CreateFileA(path, c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = CreateFileA(path, c.secondAccess, c.secondShare, nullptr, c.secondDisposition, 0, nullptr);
    if (c.opens) {
        ASSERT_NE(second, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(CloseHandle(second));
    } else {
        EXPECT_EQ(second, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(fs::file_size(drive_ / "Windows" / "inf" / "oem1.inf"), 17u);
    }
    EXPECT_TRUE(CloseHandle(first));
    // Once the first handle is closed nothing stands in the way.
    HANDLE later = CreateFileA(path, c.secondAccess, c.secondShare, nullptr, c.secondDisposition, 0, nullptr);
    EXPECT_NE(later, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(later));
}

constexpr DWORD kRead = GENERIC_READ, kWrite = GENERIC_WRITE, kBoth = FILE_SHARE_READ | FILE_SHARE_WRITE;
INSTANTIATE_TEST_SUITE_P(
    ShareModes, SharingTest,
    ::testing::Values(
        Sharing{"ReaderDenyingWritersKeepsOutATruncatingWriter", kRead, FILE_SHARE_READ, kWrite, 0, CREATE_ALWAYS, false},
        Sharing{"ReaderDenyingWritersKeepsOutAWriterThatSharesEverything", kRead, FILE_SHARE_READ, kWrite, kBoth,
                OPEN_EXISTING, false},
        Sharing{"ReaderDenyingWritersLetsInAReaderThatSharesReading", kRead, FILE_SHARE_READ, kRead, FILE_SHARE_READ,
                OPEN_EXISTING, true},
        Sharing{"AReaderThatDeniesReadersCannotJoinAReader", kRead, FILE_SHARE_READ, kRead, 0, OPEN_EXISTING, false},
        Sharing{"ExclusiveWriterKeepsOutEveryReader", kWrite, 0, kRead, kBoth, OPEN_EXISTING, false},
        Sharing{"AWriterThatSharesWritingJoinsAReaderThatDoes", kRead, kBoth, kWrite, kBoth, OPEN_EXISTING, true},
        Sharing{"AWriterThatDeniesWritersCannotJoinAWriter", kWrite, kBoth, kWrite, FILE_SHARE_READ, OPEN_EXISTING,
                false}),
    [](const ::testing::TestParamInfo<Sharing>& info) { return std::string(info.param.name); });

TEST_F(DriveTest, AFileStaysInUseUntilItsLastHandleIsClosed) {
    const char* path = "C:\\Windows\\inf\\oem1.inf";
    HANDLE a = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE b = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_EQ(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileA(path));
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_TRUE(DeleteFileA(path));
}

TEST_F(DriveTest, LinksAreNotListedByFind) {
    fs::create_symlink(root_ / "secret.txt", drive_ / "Windows" / "inf" / "linked.inf");
    EXPECT_EQ(find("C:\\Windows\\inf\\*.inf"), (std::vector<std::string>{"machine.inf", "oem1.inf", "oem10.inf"}));
}

TEST(NoDrive, EveryPathIsMissingUntilADriveIsSet) {
    win32::setSystemDrive(std::nullopt);
    EXPECT_EQ(GetFileAttributesA("C:\\Windows"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
