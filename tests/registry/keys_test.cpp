#include <gtest/gtest.h>

#include "store_fixture.h"

namespace registry::testing {
namespace {

using KeyTreeTest = StoreTest;

TEST_F(KeyTreeTest, KeysOpenInAnyCaseAndKeepTheirCreatedCase) {
    create(Root::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Kestrel");
    KeyRef key;
    ASSERT_EQ(store().openKey(Root::LocalMachine, "system\\CURRENTCONTROLSET\\services\\kestrel", key),
              Status::Success);

    bool created = true;
    KeyRef again;
    ASSERT_EQ(store().createKey(Root::LocalMachine, "SYSTEM\\currentcontrolset\\SERVICES\\KESTREL",
                                again, &created),
              Status::Success);
    EXPECT_FALSE(created);
    EXPECT_EQ(again, key);

    Root root{};
    std::string path;
    ASSERT_EQ(store().keyPath(key, root, path), Status::Success);
    EXPECT_EQ(root, Root::LocalMachine);
    EXPECT_EQ(path, "SYSTEM\\CurrentControlSet\\Services\\Kestrel");
}

TEST_F(KeyTreeTest, NonAsciiNamesCompareUpperCased) {
    create(Root::CurrentUser, "Software\\Größe\\Звук");
    // ß has no single upper-case letter, so it matches only itself.
    EXPECT_FALSE(store().keyExists(Root::CurrentUser, "SOFTWARE\\GRÖSSE\\ЗВУК"));
    EXPECT_TRUE(store().keyExists(Root::CurrentUser, "SOFTWARE\\GRößE\\ЗВУК"));
    EXPECT_TRUE(store().keyExists(Root::CurrentUser, "software\\größe\\звук"));
}

TEST_F(KeyTreeTest, ClassesRootIsTheClassesKeyOfLocalMachine) {
    KeyRef viaView = create(Root::ClassesRoot, "CLSID\\{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52}");
    KeyRef direct;
    ASSERT_EQ(store().openKey(Root::LocalMachine,
                              "SOFTWARE\\Classes\\CLSID\\{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52}", direct),
              Status::Success);
    EXPECT_EQ(viaView, direct);
    Root root{};
    std::string path;
    ASSERT_EQ(store().keyPath(viaView, root, path), Status::Success);
    EXPECT_EQ(root, Root::LocalMachine);
    EXPECT_EQ(path, "SOFTWARE\\Classes\\CLSID\\{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52}");
}

TEST_F(KeyTreeTest, RootsAreSeparateTrees) {
    create(Root::CurrentUser, "Software\\Varnock");
    EXPECT_FALSE(store().keyExists(Root::LocalMachine, "Software\\Varnock"));
    EXPECT_FALSE(store().keyExists(Root::Users, "Software\\Varnock"));
}

TEST_F(KeyTreeTest, MalformedPathsAreRejectedAndCreateNothing) {
    const char* const bad[] = {"\\Leading", "Trailing\\", "Dou\\\\ble", "bad\xff" "utf8"};
    for (const char* path : bad) {
        KeyRef key;
        EXPECT_EQ(store().createKey(Root::LocalMachine, path, key), Status::InvalidArgument) << path;
    }
    KeyRef key;
    EXPECT_EQ(store().createKey(Root::LocalMachine, std::string("nul\0name", 8), key),
              Status::InvalidArgument);
    EXPECT_EQ(store().createKey(Root::LocalMachine, "ok\\" + std::string(256, 'n'), key),
              Status::InvalidArgument);
    EXPECT_EQ(store().createKey(Root::LocalMachine, std::string(255, 'n'), key), Status::Success);
    KeyInfo info;
    ASSERT_EQ(store().queryKeyInfo(store().rootKey(Root::LocalMachine), info), Status::Success);
    EXPECT_EQ(info.subkeyCount, 2u);  // SOFTWARE and the 255-character key
    EXPECT_FALSE(store().keyExists(Root::LocalMachine, "ok"));
}

TEST_F(KeyTreeTest, TreesDeeperThan512LevelsAreRefusedWhole) {
    std::string path = "d";
    for (int i = 1; i < 512; ++i) path += "\\d";
    KeyRef key;
    EXPECT_EQ(store().createKey(Root::Users, path, key), Status::Success);
    EXPECT_EQ(store().createKey(key, "one-more", key), Status::InvalidArgument);
    EXPECT_EQ(store().deleteTree(store().rootKey(Root::Users), "d"), Status::Success);
    EXPECT_EQ(store().createKey(Root::Users, path + "\\d", key), Status::InvalidArgument);
    EXPECT_FALSE(store().keyExists(Root::Users, "d"));
}

TEST_F(KeyTreeTest, SubkeysEnumerateInNameOrderRegardlessOfCase) {
    KeyRef parent = create(Root::LocalMachine, "SOFTWARE\\Enum");
    for (const char* name : {"charlie", "Alpha", "bravo", "Delta"}) create(Root::LocalMachine, std::string("SOFTWARE\\Enum\\") + name);
    std::vector<std::string> names;
    std::string name;
    for (std::uint32_t i = 0; store().enumKey(parent, i, name) == Status::Success; ++i) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "bravo", "charlie", "Delta"}));
    EXPECT_EQ(store().enumKey(parent, 4, name), Status::NoMoreItems);
}

TEST_F(KeyTreeTest, KeyInfoCountsAndMeasuresInUtf16Units) {
    KeyRef key = create(Root::CurrentUser, "Info");
    create(Root::CurrentUser, "Info\\short");
    create(Root::CurrentUser, "Info\\Ключ-длинный");  // 12 characters in 23 UTF-8 bytes
    set(key, "", dwordValue(1));
    set(key, "\xF0\x9F\x8E\xB5tone", binaryValue(std::vector<std::uint8_t>(300, 7)));  // 4 + 2 units
    KeyInfo info;
    ASSERT_EQ(store().queryKeyInfo(key, info), Status::Success);
    EXPECT_EQ(info.subkeyCount, 2u);
    EXPECT_EQ(info.maxSubkeyNameLength, 12u);
    EXPECT_EQ(info.valueCount, 2u);
    EXPECT_EQ(info.maxValueNameLength, 6u);
    EXPECT_EQ(info.maxValueDataLength, 300u);
    EXPECT_GT(info.lastWriteTimeNanos, 0);
}

TEST_F(KeyTreeTest, PlainDeleteRefusesAKeyWithSubkeysTreeDeleteTakesAll) {
    KeyRef asio = create(Root::LocalMachine, "SOFTWARE\\ASIO\\Varnock Kestrel ASIO");
    set(asio, "CLSID", utf16("{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52}"));
    create(Root::LocalMachine, "SOFTWARE\\ASIO\\Other Driver");
    const KeyRef software = store().rootKey(Root::LocalMachine);

    EXPECT_EQ(store().deleteKey(software, "SOFTWARE\\ASIO"), Status::KeyHasSubkeys);
    EXPECT_TRUE(store().keyExists(Root::LocalMachine, "SOFTWARE\\ASIO\\Varnock Kestrel ASIO"));

    EXPECT_EQ(store().deleteKey(software, "software\\asio\\varnock kestrel asio"), Status::Success);
    EXPECT_FALSE(store().keyExists(Root::LocalMachine, "SOFTWARE\\ASIO\\Varnock Kestrel ASIO"));
    EXPECT_EQ(store().deleteKey(software, "SOFTWARE\\ASIO\\Varnock Kestrel ASIO"), Status::NotFound);

    EXPECT_EQ(store().deleteTree(software, "SOFTWARE\\ASIO"), Status::Success);
    EXPECT_FALSE(store().keyExists(Root::LocalMachine, "SOFTWARE\\ASIO"));
    EXPECT_TRUE(store().keyExists(Root::LocalMachine, "SOFTWARE"));
}

TEST_F(KeyTreeTest, RootsAndTheClassesViewCannotBeDeleted) {
    create(Root::ClassesRoot, ".kst");
    const KeyRef machine = store().rootKey(Root::LocalMachine);
    EXPECT_EQ(store().deleteTree(machine, ""), Status::AccessDenied);
    EXPECT_EQ(store().deleteTree(machine, "SOFTWARE"), Status::AccessDenied);
    EXPECT_EQ(store().deleteKey(machine, "SOFTWARE\\Classes"), Status::AccessDenied);
    EXPECT_EQ(store().deleteTree(store().rootKey(Root::ClassesRoot), ""), Status::AccessDenied);
    EXPECT_TRUE(store().keyExists(Root::ClassesRoot, ".kst"));
    EXPECT_EQ(store().deleteTree(store().rootKey(Root::ClassesRoot), ".kst"), Status::Success);
}

TEST_F(KeyTreeTest, AnOpenedKeyThatWasDeletedStaysDeletedEvenIfRecreated) {
    KeyRef old = create(Root::CurrentUser, "Software\\Varnock\\kestrelcpl");
    ASSERT_EQ(store().deleteTree(store().rootKey(Root::CurrentUser), "Software\\Varnock"), Status::Success);
    KeyRef fresh = create(Root::CurrentUser, "Software\\Varnock\\kestrelcpl");
    EXPECT_NE(fresh, old);

    const Value v = dwordValue(5);
    Value out;
    NamedValue named;
    std::string name;
    KeyInfo info;
    KeyRef child;
    EXPECT_EQ(store().setValue(old, "WindowLayout", v.type, v.data), Status::KeyDeleted);
    EXPECT_EQ(store().queryValue(old, "WindowLayout", out), Status::KeyDeleted);
    EXPECT_EQ(store().enumKey(old, 0, name), Status::KeyDeleted);
    EXPECT_EQ(store().enumValue(old, 0, named), Status::KeyDeleted);
    EXPECT_EQ(store().queryKeyInfo(old, info), Status::KeyDeleted);
    EXPECT_EQ(store().createKey(old, "sub", child), Status::KeyDeleted);
    EXPECT_EQ(store().deleteKey(old, ""), Status::KeyDeleted);
    EXPECT_EQ(store().enumValue(fresh, 0, named), Status::NoMoreItems);
}

TEST_F(KeyTreeTest, DeleteKeyWithEmptyPathDeletesTheOpenedKeyAndItsValues) {
    KeyRef key = create(Root::Users, "S-1-5-18\\Software");
    set(key, "x", dwordValue(1));
    EXPECT_EQ(store().deleteKey(key, ""), Status::Success);
    EXPECT_FALSE(store().keyExists(Root::Users, "S-1-5-18\\Software"));
    // Recreating shows no leftovers of the old key's values.
    KeyRef again = create(Root::Users, "S-1-5-18\\Software");
    Value out;
    EXPECT_EQ(store().queryValue(again, "x", out), Status::NotFound);
}

}  // namespace
}  // namespace registry::testing
