/*
 * Checks how the store treats values: type and bytes kept exactly, names matched without regard to
 * case, enumeration in creation order, deletion, and the limits on names. A second group needs no
 * store and fixes the byte layout of the codec, which turns text and numbers into little-endian
 * bytes and back. The store tests take their data from that codec or from raw bytes and pass it
 * through the fixture's Store.
 */
#include <gtest/gtest.h>

#include "store_fixture.h"

namespace registry::testing {
namespace {

using ValuesTest = StoreTest;

// `name` serves both as the value's name in the store and as the label in failure messages.
struct TypedCase {
    const char* name;
    Value value;
};

// Every type with bytes as the wide API hands them over, including odd shapes the store must
// keep untouched (a string without terminator, a four-byte binary, an unknown type number).
std::vector<TypedCase> typedCases() {
    return {
        {"none", Value{ValueType::None, {}}},
        {"sz", Value{ValueType::String, {'K', 0, 't', 0, 0, 0}}},
        {"sz-unterminated", Value{ValueType::String, {'K', 0}}},
        {"expand", Value{ValueType::ExpandString, {'%', 0, 'X', 0, '%', 0, 0, 0}}},
        {"binary", Value{ValueType::Binary, {0x00, 0xFF, 0x10, 0x00}}},
        {"empty-binary", Value{ValueType::Binary, {}}},
        {"dword", Value{ValueType::Dword, {0x5B, 0x2C, 0x14, 0x12}}},
        {"multi", Value{ValueType::MultiString, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}}},
        {"qword", Value{ValueType::Qword, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {"type-9", Value{static_cast<ValueType>(9), {0xAB}}},
    };
}

TEST_F(ValuesTest, EveryTypeRoundTripsByteForByteAcrossReopen) {
    KeyRef key = create(Root::LocalMachine, "SYSTEM\\Kestrel\\Types");
    for (const auto& c : typedCases()) set(key, c.name, c.value);

    store_.reset();  // read back from the file, not from anything this Store remembers
    // The reset left `store_` empty, so the next store() call opens the file again. The key is
    // opened anew as well, since `key` came from the Store that is gone.
    KeyRef reopened;
    ASSERT_EQ(store().openKey(Root::LocalMachine, "SYSTEM\\Kestrel\\Types", reopened), Status::Success);
    for (const auto& c : typedCases()) {
        Value out;
        ASSERT_EQ(store().queryValue(reopened, c.name, out), Status::Success) << c.name;
        EXPECT_EQ(out, c.value) << c.name;
    }
}

TEST_F(ValuesTest, NamesAreCaseInsensitiveAndOverwriteKeepsFirstNameAndPlace) {
    KeyRef key = create(Root::LocalMachine, "Device");
    set(key, "MIXER SETTINGS", binaryValue({1, 2}));
    set(key, "FriendlyName", utf16("Kestrel"));
    set(key, "mixer settings", binaryValue({9}));

    Value out;
    ASSERT_EQ(store().queryValue(key, "Mixer Settings", out), Status::Success);
    EXPECT_EQ(out, binaryValue({9}));

    NamedValue first;
    // The third set changed the entry made by the first, so index 0 keeps the upper-case name with
    // the new byte. Deleting and inserting again would have moved FriendlyName to the front.
    ASSERT_EQ(store().enumValue(key, 0, first), Status::Success);
    EXPECT_EQ(first.name, "MIXER SETTINGS");
    EXPECT_EQ(first.value, binaryValue({9}));
}

TEST_F(ValuesTest, ValuesEnumerateInCreationOrder) {
    KeyRef key = create(Root::CurrentUser, "Order");
    // Sorting by name would put the empty name first, so this order can only come from creation.
    // The default value takes its turn like the others.
    for (const char* name : {"zeta", "", "Alpha", "mid"}) set(key, name, dwordValue(1));
    std::vector<std::string> names;
    NamedValue v;
    for (std::uint32_t i = 0; store().enumValue(key, i, v) == Status::Success; ++i) names.push_back(v.name);
    EXPECT_EQ(names, (std::vector<std::string>{"zeta", "", "Alpha", "mid"}));
    // Four values occupy indexes 0 to 3, so 4 is the first index past the end.
    EXPECT_EQ(store().enumValue(key, 4, v), Status::NoMoreItems);
}

TEST_F(ValuesTest, DefaultValueHasTheEmptyNameAndIsSeparateFromOthers) {
    KeyRef key = create(Root::ClassesRoot, ".kst");
    set(key, "", utf16("kestrelcpl.document"));
    set(key, "Content Type", utf16("application/x-kst"));
    Value out;
    ASSERT_EQ(store().queryValue(key, "", out), Status::Success);
    EXPECT_EQ(out, utf16("kestrelcpl.document"));
    ASSERT_EQ(store().deleteValue(key, ""), Status::Success);
    EXPECT_EQ(store().queryValue(key, "", out), Status::NotFound);
    EXPECT_EQ(store().queryValue(key, "content type", out), Status::Success);
}

TEST_F(ValuesTest, DeleteValueRemovesOnlyThatValueAndReportsMissingOnes) {
    KeyRef key = create(Root::LocalMachine, "GSIF");
    set(key, "GetInterfaceCallback", dwordValue(0x1000));
    set(key, "DeviceExtension", dwordValue(0x2000));
    EXPECT_EQ(store().deleteValue(key, "getinterfacecallback"), Status::Success);
    // The first delete already matched this name in another case, so a second one has nothing left
    // to remove.
    EXPECT_EQ(store().deleteValue(key, "GetInterfaceCallback"), Status::NotFound);
    Value out;
    EXPECT_EQ(store().queryValue(key, "GetInterfaceCallback", out), Status::NotFound);
    ASSERT_EQ(store().queryValue(key, "DeviceExtension", out), Status::Success);
    EXPECT_EQ(readDword(out), 0x2000u);
}

TEST_F(ValuesTest, ValueNamesMayHoldBackslashesButNotBadText) {
    KeyRef key = create(Root::LocalMachine, "Names");
    set(key, "a\\b", dwordValue(3));
    Value out;
    EXPECT_EQ(store().queryValue(key, "A\\B", out), Status::Success);
    const Value v = dwordValue(1);
    // 0xC3 starts a two-byte UTF-8 sequence that the end of the name cuts short.
    EXPECT_EQ(store().setValue(key, "bad\xC3", v.type, v.data), Status::InvalidArgument);
    // The longest accepted name has 16383 characters; these two calls test both sides of that
    // limit.
    EXPECT_EQ(store().setValue(key, std::string(16384, 'n'), v.type, v.data), Status::InvalidArgument);
    EXPECT_EQ(store().setValue(key, std::string(16383, 'n'), v.type, v.data), Status::Success);
}

TEST(ValueCodec, BuildsTheBytesOfTheWideApi) {
    // The letter ö is U+00F6, one UTF-16 unit stored low byte first as F6 00. The last two zero
    // bytes are the terminator.
    EXPECT_EQ(stringValue("Kö")->data, (std::vector<std::uint8_t>{'K', 0, 0xF6, 0, 0, 0}));
    // Each string ends in its own zero unit and one more zero unit closes the list, which is why
    // four zero bytes follow 'c' and its high byte.
    EXPECT_EQ(multiStringValue({"a", "bc"})->data,
              (std::vector<std::uint8_t>{'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}));
    EXPECT_EQ(dwordValue(0x12142C5B).data, (std::vector<std::uint8_t>{0x5B, 0x2C, 0x14, 0x12}));
    EXPECT_EQ(qwordValue(0x0102030405060708).data,
              (std::vector<std::uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
    // E2 82 are the first two bytes of a three-byte UTF-8 sequence, so there is no valid text to
    // convert and the result is empty.
    EXPECT_FALSE(stringValue("\xE2\x82"));
}

TEST(ValueCodec, ReadersRejectBytesOfTheWrongShape) {
    EXPECT_EQ(readString(*stringValue("Kestrel")), "Kestrel");
    EXPECT_FALSE(readString(Value{ValueType::String, {'K', 0}}));              // no terminator
    EXPECT_FALSE(readString(Value{ValueType::String, {'K', 0, 0}}));           // odd length
    EXPECT_EQ(readMultiString(*multiStringValue({"x", "yz"})), (std::vector<std::string>{"x", "yz"}));
    // An empty list is valid and differs from a failed read, which gives no list at all.
    EXPECT_EQ(readMultiString(Value{ValueType::MultiString, {0, 0, 0, 0}}), std::vector<std::string>{});
    EXPECT_FALSE(readMultiString(Value{ValueType::MultiString, {'a', 0, 0, 0}}));  // list not closed
    // A Dword needs exactly four bytes; three are refused rather than padded.
    EXPECT_FALSE(readDword(Value{ValueType::Dword, {1, 2, 3}}));
    EXPECT_EQ(readQword(qwordValue(~0ull)), ~0ull);
}

}  // namespace
}  // namespace registry::testing
