#include "ks_fixture.h"

#include <string>

namespace kstest {
namespace {

std::u16string text(PUNICODE_STRING s) { return std::u16string(s->Buffer, s->Length / sizeof(WCHAR)); }

bool endsWith(const std::u16string& s, const std::u16string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const GUID kAudioCategory = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const GUID kRenderCategory = {0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
const GUID kWaveCategories[] = {kAudioCategory, kRenderCategory};
const KSFILTER_DESCRIPTOR kWaveFilter = {
    nullptr, nullptr, KSFILTER_DESCRIPTOR_VERSION, 0, nullptr, 0, 0, nullptr, 2, kWaveCategories,
    0, 0, nullptr, 0, nullptr, nullptr,
};

class FilterFactoryTest : public KsFixture {
protected:
    void SetUp() override {
        loadDriver();
        pdo_ = makePdo();
        ASSERT_EQ(pnp_->addDevice(pdo_), STATUS_SUCCESS);
        device_ = pnp_->ksDevice(pdo_);
    }
    PKSFILTERFACTORY createWaveFactory(ULONG flags = KSCREATE_ITEM_FREEONSTOP) {
        PKSFILTERFACTORY factory = nullptr;
        std::u16string ref = u"VARN_12";
        EXPECT_EQ(KsCreateFilterFactory(device_->FunctionalDeviceObject, &kWaveFilter, ref.data(), nullptr, flags,
                                        nullptr, nullptr, &factory),
                  STATUS_SUCCESS);
        return factory;
    }
    PDEVICE_OBJECT pdo_ = nullptr;
    PKSDEVICE device_ = nullptr;
};

TEST_F(FilterFactoryTest, TheDescriptorsFiltersExistFromAddUnderTheirReferenceGuid) {
    PKSFILTERFACTORY first = KsDeviceGetFirstChildFilterFactory(device_);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->FilterDescriptor, &kStaticFilter);
    EXPECT_EQ(KsGetDevice(first), device_);
    EXPECT_EQ(KsFilterFactoryGetNextSiblingFilterFactory(first), nullptr);
    PUNICODE_STRING link = KsFilterFactoryGetSymbolicLink(first);
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(endsWith(text(link), u"\\{7D3A9C40-52E1-4B8F-A6D2-3E9B07C4F1A8}")) << std::string(text(link).begin(), text(link).end());
}

TEST_F(FilterFactoryTest, AFactoryRegistersItsInterfacesUnderItsReferenceString) {
    ASSERT_EQ(pnp_->start(pdo_, boardResources()), STATUS_SUCCESS);
    PKSFILTERFACTORY factory = createWaveFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->FilterDescriptor, &kWaveFilter);
    EXPECT_EQ(KsGetDevice(factory), device_);
    EXPECT_EQ(KsFilterFactoryGetNextSiblingFilterFactory(KsDeviceGetFirstChildFilterFactory(device_)), factory);
    const std::u16string link = text(KsFilterFactoryGetSymbolicLink(factory));
    EXPECT_TRUE(endsWith(link, u"\\VARN_12")) << std::string(link.begin(), link.end());
    EXPECT_NE(link.find(u"PCI#VEN_1412&DEV_1712&SUBSYS_5B2C1412#3&11583659&0&40#"), std::u16string::npos);

    // The driver writes the interface's values as soon as the factory exists.
    HANDLE key = nullptr;
    ASSERT_EQ(IoOpenDeviceInterfaceRegistryKey(KsFilterFactoryGetSymbolicLink(factory), KEY_ALL_ACCESS, &key),
              STATUS_SUCCESS);
    ZwClose(key);
    EXPECT_EQ(KsFilterFactorySetDeviceClassesState(factory, TRUE), STATUS_SUCCESS);
}

TEST_F(FilterFactoryTest, FactoriesDieWithTheDeviceAndTheirBagsAreEmptied) {
    static int freed = 0;
    freed = 0;
    ASSERT_EQ(pnp_->start(pdo_, boardResources()), STATUS_SUCCESS);
    PKSFILTERFACTORY factory = createWaveFactory();
    ASSERT_NE(factory, nullptr);
    static int item = 7;
    ASSERT_EQ(KsAddItemToObjectBag(factory->Bag, &item, [](PVOID) { ++freed; }), STATUS_SUCCESS);
    pnp_->removeDevice(pdo_);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(KsGetDevice(factory), nullptr);
}

TEST_F(FilterFactoryTest, BadArgumentsAreRefused) {
    PKSFILTERFACTORY factory = nullptr;
    EXPECT_EQ(KsCreateFilterFactory(pdo_, &kWaveFilter, nullptr, nullptr, 0, nullptr, nullptr, &factory),
              STATUS_INVALID_PARAMETER)
        << "a PDO is no KS device";
    EXPECT_EQ(KsCreateFilterFactory(device_->FunctionalDeviceObject, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                    &factory),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(factory, nullptr);
    EXPECT_EQ(KsFilterFactorySetDeviceClassesState(nullptr, TRUE), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(KsFilterFactoryGetSymbolicLink(nullptr), nullptr);
}

}  // namespace
}  // namespace kstest
