// CLSIDFromString and StringFromGUID2: the registry's text form of class ids.
#include <gtest/gtest.h>

#include <string>

#include <objbase.h>

namespace {

// The driver package's ASIO class id, as the registry holds it.
constexpr CLSID kAsioClass = {0x4E8B2D17, 0x93A6, 0x4C5F, {0x8E, 0x21, 0x6B, 0x0D, 0x7A, 0x3C, 0x9F, 0x52}};

TEST(GuidText, StringFromGuid2WritesTheBracedUpperCaseForm) {
    OLECHAR text[CHARS_IN_GUID];
    ASSERT_EQ(StringFromGUID2(kAsioClass, text, CHARS_IN_GUID), 39);
    EXPECT_EQ(std::u16string(text), u"{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52}");
    OLECHAR small[CHARS_IN_GUID - 1] = {u'x'};
    EXPECT_EQ(StringFromGUID2(kAsioClass, small, CHARS_IN_GUID - 1), 0);
    EXPECT_EQ(small[0], u'x');
}

TEST(GuidText, StringFromClsidGivesTaskMemory) {
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(IID_IClassFactory, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{00000001-0000-0000-C000-000000000046}");
    CoTaskMemFree(text);
}

TEST(GuidText, ClsidFromStringAcceptsEitherCase) {
    for (const char16_t* text : {u"{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52}", u"{4e8b2d17-93a6-4c5f-8e21-6b0d7a3c9f52}"}) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromString(text, &clsid), S_OK);
        EXPECT_TRUE(IsEqualCLSID(clsid, kAsioClass));
    }
}

struct BadText {
    const char* name;
    const char16_t* text;
};

class BadClsidText : public ::testing::TestWithParam<BadText> {};

TEST_P(BadClsidText, IsRefusedAndLeavesTheClsidZero) {
    CLSID clsid = kAsioClass;
    EXPECT_EQ(CLSIDFromString(GetParam().text, &clsid), CO_E_CLASSSTRING);
    EXPECT_TRUE(IsEqualCLSID(clsid, GUID_NULL));
    IID iid = kAsioClass;
    EXPECT_EQ(IIDFromString(GetParam().text, &iid), CO_E_IIDSTRING);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BadClsidText,
    ::testing::Values(BadText{"Empty", u""}, BadText{"NoBraces", u"4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52"},
                      BadText{"MissingClosingBrace", u"{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52"},
                      BadText{"DashMoved", u"{4E8B2D1-793A6-4C5F-8E21-6B0D7A3C9F52}"},
                      BadText{"NotHex", u"{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F5G}"},
                      BadText{"TooLong", u"{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52}0"},
                      BadText{"ProgId", u"Varnock.KestrelASIO"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GuidText, ClsidFromStringRefusesNullPointers) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(u"{4E8B2D17-93A6-4C5F-8E21-6B0D7A3C9F52}", nullptr), E_INVALIDARG);
}

}  // namespace
