#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "registry/paths.h"
#include "registry/store_location.h"
#include "store_fixture.h"

namespace registry::testing {
namespace {

struct PathCase {
    const char* text;
    Root root;
    const char* path;
};

TEST(FullPaths, EveryRootSpellingParses) {
    const PathCase cases[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO", Root::LocalMachine, "SOFTWARE\\ASIO"},
        {"hklm\\SOFTWARE\\ASIO", Root::LocalMachine, "SOFTWARE\\ASIO"},
        {"HKEY_CURRENT_USER\\Software\\Varnock\\kestrelcpl", Root::CurrentUser, "Software\\Varnock\\kestrelcpl"},
        {"HKCU", Root::CurrentUser, ""},
        {"HKEY_CLASSES_ROOT\\.kst", Root::ClassesRoot, ".kst"},
        {"HKCR\\CLSID", Root::ClassesRoot, "CLSID"},
        {"HKEY_USERS\\.DEFAULT", Root::Users, ".DEFAULT"},
        {"HKU\\S-1-5-18", Root::Users, "S-1-5-18"},
        {"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control\\MediaCategories", Root::LocalMachine,
         "SYSTEM\\CurrentControlSet\\Control\\MediaCategories"},
        {"\\REGISTRY\\USER\\S-1-5-18\\Software", Root::Users, "S-1-5-18\\Software"},
        {"\\Registry\\Machine", Root::LocalMachine, ""},
    };
    for (const auto& c : cases) {
        KeyLocation location;
        ASSERT_EQ(parseFullPath(c.text, location), Status::Success) << c.text;
        EXPECT_EQ(location, (KeyLocation{c.root, c.path})) << c.text;
    }
}

TEST(FullPaths, UnknownRootsAndMixedFormsAreRejected) {
    for (const char* text : {"", "HKEY_LOCAL", "HKLMX\\a", "SOFTWARE\\x", "\\Registry\\Other\\x",
                             "\\Registry", "\\HKLM\\x"}) {
        KeyLocation location;
        EXPECT_EQ(parseFullPath(text, location), Status::InvalidArgument) << text;
    }
    KeyLocation location;
    EXPECT_EQ(parseWin32Path("\\Registry\\Machine\\x", location), Status::InvalidArgument);
    EXPECT_EQ(parseKernelPath("HKLM\\x", location), Status::InvalidArgument);
}

TEST(FullPaths, FormatUsesTheLongRootName) {
    EXPECT_EQ(formatWin32Path({Root::ClassesRoot, "CLSID"}), "HKEY_CLASSES_ROOT\\CLSID");
    EXPECT_EQ(formatWin32Path({Root::Users, ""}), "HKEY_USERS");
}

// Sets or clears environment variables for one test and restores them afterwards.
class ScopedEnvironment {
public:
    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(StoreLocation, EnvironmentWinsThenExplicitPathThenXdgThenHome) {
    ScopedEnvironment env;
    env.set("HOME", "/home/tester");
    env.set("XDG_DATA_HOME", nullptr);
    env.set("KESTREL_REGISTRY", nullptr);
    EXPECT_EQ(defaultStorePath(), "/home/tester/.local/share/kestrel/registry.db");
    env.set("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(defaultStorePath(), "/home/tester/.local/share/kestrel/registry.db");
    env.set("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(defaultStorePath(), "/xdg/kestrel/registry.db");
    EXPECT_EQ(resolveStorePath("/opt/machine.db"), "/opt/machine.db");
    env.set("KESTREL_REGISTRY", "/env/reg.db");
    EXPECT_EQ(resolveStorePath("/opt/machine.db"), "/env/reg.db");
    EXPECT_EQ(defaultStorePath(), "/env/reg.db");
}

TEST(StoreOpening, MissingFoldersAreCreated) {
    TempFolder folder;
    const auto file = folder.path() / "a" / "b" / "registry.db";
    Store store(file);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

TEST(StoreOpening, AnUnopenablePathGivesAnErrorNamingIt) {
    TempFolder folder;
    const auto blocker = folder.path() / "plain-file";
    std::ofstream(blocker) << "not a folder";
    const auto garbage = folder.path() / "garbage.db";
    std::ofstream(garbage) << std::string(8192, 'x');

    const std::filesystem::path cases[] = {
        blocker / "registry.db",  // a parent that is a file
        folder.path(),            // a folder
        garbage,                  // a file that is no database
    };
    for (const auto& path : cases) {
        try {
            Store store(path);
            ADD_FAILURE() << "opened " << path;
        } catch (const StoreOpenError& error) {
            const std::string text = error.what();
            EXPECT_EQ(text.rfind("cannot open registry store at " + path.string() + ": ", 0), 0u) << text;
            EXPECT_GT(text.size(), ("cannot open registry store at " + path.string() + ": ").size());
        }
    }
    std::ifstream in(garbage);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(8192, 'x'));
}

}  // namespace
}  // namespace registry::testing
