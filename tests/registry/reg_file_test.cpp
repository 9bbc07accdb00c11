#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "registry/paths.h"
#include "registry/reg_file.h"
#include "registry/text.h"
#include "store_fixture.h"

namespace registry::testing {
namespace {

// Every key below the three real roots with its values in enumeration order, for comparing
// two stores.
using TreePicture = std::map<std::string, std::vector<std::pair<std::string, Value>>>;

void picture(Store& store, KeyRef key, const std::string& path, TreePicture& out) {
    auto& values = out[path];
    NamedValue v;
    for (std::uint32_t i = 0; store.enumValue(key, i, v) == Status::Success; ++i) {
        values.emplace_back(v.name, v.value);
    }
    std::string name;
    for (std::uint32_t i = 0; store.enumKey(key, i, name) == Status::Success; ++i) {
        KeyRef child;
        ASSERT_EQ(store.openKey(key, name, child), Status::Success);
        picture(store, child, path + "\\" + name, out);
    }
}

TreePicture picture(Store& store) {
    TreePicture out;
    for (const Root root : {Root::LocalMachine, Root::CurrentUser, Root::Users}) {
        picture(store, store.rootKey(root), rootName(root), out);
    }
    return out;
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> utf16LeWithBom(const std::string& utf8) {
    std::vector<std::uint8_t> bytes{0xFF, 0xFE};
    const std::u16string units = utf8ToUtf16(utf8).value();
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

class RegFileTest : public StoreTest {
protected:
    std::string exportText(const std::optional<std::string>& subtree = std::nullopt) {
        std::string text;
        const RegFileResult result = exportRegText(store(), text, subtree);
        EXPECT_TRUE(result.ok()) << result.message;
        return text;
    }

    Value query(const std::string& fullPath, const std::string& name) {
        KeyLocation location;
        EXPECT_EQ(parseFullPath(fullPath, location), Status::Success);
        KeyRef key;
        Value value;
        EXPECT_EQ(store().openKey(location.root, location.path, key), Status::Success) << fullPath;
        EXPECT_EQ(store().queryValue(key, name, value), Status::Success) << fullPath << " " << name;
        return value;
    }
};

TEST_F(RegFileTest, ExportWritesRegeditFiveText) {
    KeyRef asio = create(Root::LocalMachine, "SOFTWARE\\ASIO\\Varnock Kestrel ASIO");
    set(asio, "CLSID", utf16("{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52}"));
    set(asio, "", utf16("default"));
    set(asio, "Quote \"q\"", utf16("say \"hi\" in C:\\x\\"));
    set(asio, "Level", dwordValue(0x1A));
    set(asio, "Raw", binaryValue({0x01, 0xFF}));
    set(asio, "Path", Value{ValueType::ExpandString, {'%', 0, 0, 0}});
    set(asio, "Q", qwordValue(1));
    set(asio, "Empty", Value{ValueType::None, {}});
    set(asio, "Short", Value{ValueType::Dword, {1, 2}});
    set(asio, "Wrap", binaryValue(std::vector<std::uint8_t>(30, 0xAB)));
    create(Root::LocalMachine, "SOFTWARE\\ASIO\\Varnock Kestrel ASIO\\Sub");

    const std::string expected =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO\\Varnock Kestrel ASIO]\r\n"
        "\"CLSID\"=\"{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52}\"\r\n"
        "@=\"default\"\r\n"
        "\"Quote \\\"q\\\"\"=\"say \\\"hi\\\" in C:\\\\x\\\\\"\r\n"
        "\"Level\"=dword:0000001a\r\n"
        "\"Raw\"=hex:01,ff\r\n"
        "\"Path\"=hex(2):25,00,00,00\r\n"
        "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
        "\"Empty\"=hex(0):\r\n"
        "\"Short\"=hex(4):01,02\r\n"
        "\"Wrap\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\r\n"
        "  ab,ab,ab,ab,ab,ab,ab,ab\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ASIO\\Varnock Kestrel ASIO\\Sub]\r\n"
        "\r\n";
    EXPECT_EQ(exportText("HKLM\\software\\asio\\varnock kestrel asio"), expected);
}

TEST_F(RegFileTest, ClassesRootSubtreeIsWrittenUnderItsOwnName) {
    KeyRef kst = create(Root::ClassesRoot, ".kst");
    set(kst, "", utf16("kestrelcpl.document"));
    EXPECT_EQ(exportText("HKEY_CLASSES_ROOT\\.KST"),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CLASSES_ROOT\\.kst]\r\n@=\"kestrelcpl.document\"\r\n\r\n");
}

TEST_F(RegFileTest, ExportedFileIsUtf16WithBomAndImportsIdenticallyIntoAFreshStore) {
    KeyRef device = create(Root::LocalMachine, "SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_1412&DEV_1712\\Device Parameters");
    std::vector<std::uint8_t> settings(232);
    for (std::size_t i = 0; i < settings.size(); ++i) settings[i] = static_cast<std::uint8_t>(i * 7);
    set(device, "MIXER SETTINGS", binaryValue(settings));
    set(device, "FriendlyName", utf16("Varnock Kestrel — Größe ✓"));
    set(device, "Path", *stringValue("%SystemRoot%\\kestrel", ValueType::ExpandString));
    set(device, "List", *multiStringValue({"one", "two \"2\""}));
    set(device, "Count", dwordValue(0xFFFFFFFF));
    set(device, "Big", qwordValue(0x0123456789ABCDEF));
    set(device, "", Value{ValueType::None, {}});
    set(device, "Unterminated", Value{ValueType::String, {'x', 0}});
    set(device, "Embedded NUL", Value{ValueType::String, {'a', 0, 0, 0, 'b', 0, 0, 0}});
    set(device, "Text break", utf16("line1\r\nline2"));
    set(device, "Odd type", Value{static_cast<ValueType>(0x20000), {1}});
    create(Root::LocalMachine, "SOFTWARE\\Empty Key");
    set(create(Root::CurrentUser, "Software\\Varnock\\kestrelcpl"), "WindowLayout", binaryValue({1, 2, 3}));
    set(create(Root::Users, ".DEFAULT\\x"), "y", dwordValue(2));
    set(create(Root::ClassesRoot, "CLSID\\{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52}\\InprocServer32"), "",
        utf16("ktasio64.dll"));

    const auto file = folder_.path() / "all.reg";
    const RegFileResult exported = exportRegFile(store(), file);
    ASSERT_TRUE(exported.ok()) << exported.message;
    const auto bytes = readBytes(file);
    const auto header = utf16LeWithBom("Windows Registry Editor Version 5.00\r\n");
    ASSERT_GE(bytes.size(), header.size());
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));

    TempFolder otherFolder;
    Store fresh(otherFolder.path() / "fresh.db");
    const RegFileResult imported = importRegFile(fresh, file);
    ASSERT_TRUE(imported.ok()) << imported.message;
    EXPECT_EQ(picture(fresh), picture(store()));
}

TEST_F(RegFileTest, NamesTheFormatCannotHoldFailTheExportAndLeaveTheOldFile) {
    set(create(Root::CurrentUser, "Bad"), "two\nlines", dwordValue(1));
    const auto file = folder_.path() / "old.reg";
    writeBytes(file, {'o', 'l', 'd'});
    const RegFileResult result = exportRegFile(store(), file);
    EXPECT_EQ(result.status, Status::InvalidArgument);
    EXPECT_NE(result.message.find("HKEY_CURRENT_USER\\Bad"), std::string::npos) << result.message;
    EXPECT_EQ(readBytes(file), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST_F(RegFileTest, ImportReadsHandWrittenUtf8WithAllForms) {
    KeyRef old = create(Root::LocalMachine, "SOFTWARE\\Old\\Child");
    set(old, "x", dwordValue(1));
    KeyRef keep = create(Root::LocalMachine, "SOFTWARE\\Keep");
    set(keep, "gone", dwordValue(1));
    set(keep, "stays", dwordValue(2));

    const char* text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
        "\n"
        "; a comment\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n"
        "@=\"def\"\n"
        "\"Name\" = \"a \\\"b\\\" c:\\\\\"\n"
        "\"Num\"=dword:1A\n"
        "\"Bin\"=hex:01,02,\\\n"
        "    03,04\n"
        "\"None\"=hex(0):\n"
        "\"Exp\"=hex(2):25,00,00,00\n"
        "\"Q\"=hex(b):ff,00,00,00,00,00,00,00\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\NeverExisted]\n"
        "[HKLM\\SOFTWARE\\Keep]\r\n"
        "\"gone\"=-\r\n"
        "\"never\"=-\r\n"
        "[HKEY_CLASSES_ROOT\\.kst]\n"
        "@=\"kestrelcpl.document\"\n";
    const RegFileResult result = importRegText(store(), text);
    ASSERT_TRUE(result.ok()) << result.line << ": " << result.message;

    EXPECT_EQ(query("HKLM\\SOFTWARE\\New", ""), utf16("def"));
    EXPECT_EQ(query("HKLM\\SOFTWARE\\New", "name"), utf16("a \"b\" c:\\"));
    EXPECT_EQ(query("HKLM\\SOFTWARE\\New", "Num"), dwordValue(0x1A));
    EXPECT_EQ(query("HKLM\\SOFTWARE\\New", "Bin"), binaryValue({1, 2, 3, 4}));
    EXPECT_EQ(query("HKLM\\SOFTWARE\\New", "None"), (Value{ValueType::None, {}}));
    EXPECT_EQ(query("HKLM\\SOFTWARE\\New", "Exp"), (Value{ValueType::ExpandString, {0x25, 0, 0, 0}}));
    EXPECT_EQ(query("HKLM\\SOFTWARE\\New", "Q"), qwordValue(0xFF));
    EXPECT_EQ(query("HKLM\\SOFTWARE\\Classes\\.kst", ""), utf16("kestrelcpl.document"));
    EXPECT_FALSE(store().keyExists(Root::LocalMachine, "SOFTWARE\\Old"));
    Value out;
    EXPECT_EQ(store().queryValue(keep, "gone", out), Status::NotFound);
    EXPECT_EQ(store().queryValue(keep, "stays", out), Status::Success);
}

TEST_F(RegFileTest, ImportReadsUtf16FilesWithBom) {
    const auto file = folder_.path() / "wide.reg";
    writeBytes(file, utf16LeWithBom("Windows Registry Editor Version 5.00\r\n\r\n"
                                    "[HKEY_CURRENT_USER\\Software\\Varnock\\kestrelcpl]\r\n"
                                    "\"Größe\"=\"Звук ✓\"\r\n"));
    const RegFileResult result = importRegFile(store(), file);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(query("HKCU\\Software\\Varnock\\kestrelcpl", "GRößE"), utf16("Звук ✓"));
}

struct MalformedCase {
    const char* body;  // follows the header and a first block of valid changes
    std::size_t line;
    const char* messagePart;
    Status status;
};

TEST_F(RegFileTest, MalformedFilesAreRejectedWithTheLineAndChangeNothing) {
    KeyRef keep = create(Root::LocalMachine, "SOFTWARE\\Keep");
    set(keep, "value", dwordValue(5));
    const std::string before = exportText();

    // Lines 1-5 are valid and would change the store if they were applied.
    const std::string validStart =
        "Windows Registry Editor Version 5.00\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Added]\n"
        "\"new\"=dword:00000001\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\n"
        "\"value\"=-\n";
    const MalformedCase cases[] = {
        {"\"bin\"=hex:01,zz\n", 6, "bad hex byte \"zz\"", Status::InvalidArgument},
        {"\"bin\"=hex:01,02,\\\n  03,0g\n", 7, "bad hex byte \"0g\"", Status::InvalidArgument},
        {"\"bin\"=hex:01,\\\n", 6, "continuation past the end", Status::InvalidArgument},
        {"\"text\"=\"no end\n", 6, "without closing quote", Status::InvalidArgument},
        {"\"text\"=\"bad \\q escape\"\n", 6, "unknown escape", Status::InvalidArgument},
        {"\"text\"=\"ok\" trailing\n", 6, "text after the closing quote", Status::InvalidArgument},
        {"\"n\"=dword:123456789\n", 6, "dword: needs 1 to 8 hex digits", Status::InvalidArgument},
        {"\"n\"=hex(zz):00\n", 6, "hex(type)", Status::InvalidArgument},
        {"\"n\"=word:1\n", 6, "unknown value data", Status::InvalidArgument},
        {"\"n\"\n", 6, "expected =", Status::InvalidArgument},
        {"@=\n", 6, "no value data after =", Status::InvalidArgument},
        {"\"n\"=  \t\n", 6, "no value data after =", Status::InvalidArgument},
        {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\a\rb]\n", 6, "carriage return inside a key name",
         Status::InvalidArgument},
        {"\"a\rb\"=dword:1\n", 6, "carriage return inside a value name", Status::InvalidArgument},
        {"[HKEY_NOWHERE\\x]\n", 6, "unknown root key", Status::InvalidArgument},
        {"[HKEY_LOCAL_MACHINE\\x\n", 6, "without closing ]", Status::InvalidArgument},
        {"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\n\"v\"=dword:1\n", 7, "below a deleted key", Status::InvalidArgument},
        {"garbage\n", 6, "expected [KEY]", Status::InvalidArgument},
        {"\n\n[HKEY_LOCAL_MACHINE\\a\\\\b]\n", 8, "cannot create key HKEY_LOCAL_MACHINE\\a\\\\b: InvalidArgument",
         Status::InvalidArgument},
        {"[-HKEY_LOCAL_MACHINE\\SOFTWARE]\n", 6, "cannot delete key HKEY_LOCAL_MACHINE\\SOFTWARE: AccessDenied",
         Status::AccessDenied},
    };
    for (const auto& c : cases) {
        const RegFileResult result = importRegText(store(), validStart + c.body);
        EXPECT_EQ(result.status, c.status) << c.body;
        EXPECT_EQ(result.line, c.line) << c.body << result.message;
        EXPECT_NE(result.message.find(c.messagePart), std::string::npos) << c.body << " -> " << result.message;
    }
    const std::pair<const char*, const char*> badStarts[] = {
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Added]\n", "must start with"},
        {"\"v\"=dword:1\n", "must start with"},
    };
    for (const auto& [text, messagePart] : badStarts) {
        const RegFileResult result = importRegText(store(), text);
        EXPECT_EQ(result.line, 1u) << text;
        EXPECT_NE(result.message.find(messagePart), std::string::npos) << result.message;
    }
    const RegFileResult beforeKey =
        importRegText(store(), "Windows Registry Editor Version 5.00\n\"v\"=dword:1\n");
    EXPECT_EQ(beforeKey.line, 2u);
    EXPECT_NE(beforeKey.message.find("before the first [KEY]"), std::string::npos);

    EXPECT_EQ(exportText(), before);
}

TEST_F(RegFileTest, ACarriageReturnInANameIsRefusedInUtf16FilesAsWell) {
    const std::string before = exportText();
    const auto file = folder_.path() / "cr.reg";
    writeBytes(file, utf16LeWithBom("Windows Registry Editor Version 5.00\r\n"
                                    "[HKEY_CURRENT_USER\\Software\\x\ry]\r\n"));
    const RegFileResult result = importRegFile(store(), file);
    EXPECT_EQ(result.status, Status::InvalidArgument);
    EXPECT_EQ(result.line, 2u) << result.message;
    EXPECT_EQ(exportText(), before);
}

// Thousands of values and subkeys under one key, as a device with many settings or a class
// key with many entries has; the export must keep both orders and every byte.
TEST_F(RegFileTest, AKeyWithThousandsOfValuesAndSubkeysExportsInOrderAndImportsBack) {
    constexpr int kCount = 5000;
    ASSERT_EQ(store().transaction([&] {
        KeyRef many = create(Root::CurrentUser, "Many");
        for (int i = kCount; i > 0; --i) {  // created in falling order: values keep it
            const std::string name = "v" + std::to_string(i);
            set(many, name, dwordValue(static_cast<std::uint32_t>(i)));
            KeyRef child;
            if (store().createKey(many, "k" + std::to_string(i), child) != Status::Success) {
                return Status::StoreError;
            }
        }
        return Status::Success;
    }), Status::Success);
    const std::string text = exportText("HKCU\\Many");
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Many]\r\n\"v5000\"=dword:00001388\r\n\"v4999\"="),
              std::string::npos);
    EXPECT_NE(text.find("\"v1\"=dword:00000001\r\n\r\n[HKEY_CURRENT_USER\\Many\\k1]\r\n\r\n"
                        "[HKEY_CURRENT_USER\\Many\\k10]\r\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("\r\n[HKEY_CURRENT_USER\\Many\\k999]\r\n\r\n"));

    Store fresh(folder_.path() / "fresh.db");
    const RegFileResult imported = importRegText(fresh, text);
    ASSERT_TRUE(imported.ok()) << imported.message;
    std::string again;
    ASSERT_TRUE(exportRegText(fresh, again, "HKCU\\Many").ok());
    EXPECT_EQ(again, text);
}

TEST_F(RegFileTest, BadEncodingIsRejectedWithItsLine) {
    const auto file = folder_.path() / "bad.reg";
    writeBytes(file, {'W', '\n', 'o', 'k', '\n', 0xC3, 0x28, '\n'});
    RegFileResult result = importRegFile(store(), file);
    EXPECT_EQ(result.line, 3u);
    EXPECT_NE(result.message.find(file.string() + " line 3: malformed UTF-8"), std::string::npos) << result.message;

    writeBytes(file, {0xFF, 0xFE, 'a', 0, '\n', 0, 0x00, 0xD8, '\n', 0});  // lone high surrogate
    result = importRegFile(store(), file);
    EXPECT_EQ(result.line, 2u) << result.message;
    EXPECT_EQ(result.status, Status::InvalidArgument);
}

TEST_F(RegFileTest, MissingFilesAndKeysAreReportedByName) {
    const auto missing = folder_.path() / "missing.reg";
    RegFileResult result = importRegFile(store(), missing);
    EXPECT_EQ(result.status, Status::NotFound);
    EXPECT_NE(result.message.find(missing.string()), std::string::npos) << result.message;

    result = exportRegFile(store(), folder_.path() / "out.reg", "HKLM\\SOFTWARE\\Nothing");
    EXPECT_EQ(result.status, Status::NotFound);
    EXPECT_NE(result.message.find("HKLM\\SOFTWARE\\Nothing"), std::string::npos) << result.message;
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "out.reg"));

    result = exportRegFile(store(), folder_.path() / "no-such-folder" / "out.reg");
    EXPECT_EQ(result.status, Status::StoreError);
    EXPECT_NE(result.message.find("no-such-folder"), std::string::npos) << result.message;
}

}  // namespace
}  // namespace registry::testing
