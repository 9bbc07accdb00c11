#include "ks_fixture.h"

namespace kstest {
namespace {

std::vector<int> g_freed;

void freeTagged(PVOID item) { g_freed.push_back(*static_cast<int*>(item)); }

int g_first = 1, g_second = 2, g_third = 3;

class ObjectBagTest : public KsFixture {
protected:
    void SetUp() override {
        g_freed.clear();
        loadDriver();
        pdo_ = makePdo();
    }
    PDEVICE_OBJECT pdo_ = nullptr;
};

TEST_F(ObjectBagTest, RemovalRunsEveryFreeCallbackNewestFirst) {
    log->onAdd = [](PKSDEVICE device) {
        KsAcquireDevice(device);
        EXPECT_EQ(KsAddItemToObjectBag(device->Bag, &g_first, freeTagged), STATUS_SUCCESS);
        EXPECT_EQ(KsAddItemToObjectBag(device->Bag, &g_second, freeTagged), STATUS_SUCCESS);
        EXPECT_EQ(KsAddItemToObjectBag(device->Bag, &g_third, freeTagged), STATUS_SUCCESS);
        KsReleaseDevice(device);
    };
    ASSERT_EQ(pnp_->addDevice(pdo_), STATUS_SUCCESS);
    ASSERT_EQ(pnp_->start(pdo_, boardResources()), STATUS_SUCCESS);
    pnp_->stopDevice(pdo_);
    EXPECT_TRUE(g_freed.empty()) << "stop keeps the bag";
    pnp_->removeDevice(pdo_);
    EXPECT_EQ(g_freed, (std::vector<int>{3, 2, 1}));
}

TEST_F(ObjectBagTest, SurpriseRemovalEmptiesTheBagToo) {
    log->onAdd = [](PKSDEVICE device) { KsAddItemToObjectBag(device->Bag, &g_first, freeTagged); };
    ASSERT_EQ(pnp_->addDevice(pdo_), STATUS_SUCCESS);
    pnp_->start(pdo_, boardResources());
    pnp_->surpriseRemove(pdo_);
    EXPECT_EQ(g_freed, std::vector<int>{1});
}

TEST_F(ObjectBagTest, AnItemAddedTwiceLeavesAfterTwoRemovals) {
    ASSERT_EQ(pnp_->addDevice(pdo_), STATUS_SUCCESS);
    KSOBJECT_BAG bag = pnp_->ksDevice(pdo_)->Bag;
    KsAddItemToObjectBag(bag, &g_first, freeTagged);
    KsAddItemToObjectBag(bag, &g_first, freeTagged);
    EXPECT_EQ(KsRemoveItemFromObjectBag(bag, &g_first, TRUE), 1u);
    EXPECT_TRUE(g_freed.empty());
    EXPECT_EQ(KsRemoveItemFromObjectBag(bag, &g_first, TRUE), 0u);
    EXPECT_EQ(g_freed, std::vector<int>{1});
    EXPECT_EQ(KsRemoveItemFromObjectBag(bag, &g_first, TRUE), 0u) << "no longer in the bag";
    pnp_->removeDevice(pdo_);
    EXPECT_EQ(g_freed, std::vector<int>{1}) << "removal must not free it again";
}

TEST_F(ObjectBagTest, AnItemTakenOutWithoutFreeIsLeftToItsOwner) {
    ASSERT_EQ(pnp_->addDevice(pdo_), STATUS_SUCCESS);
    KSOBJECT_BAG bag = pnp_->ksDevice(pdo_)->Bag;
    KsAddItemToObjectBag(bag, &g_first, freeTagged);
    KsAddItemToObjectBag(bag, &g_second, freeTagged);
    EXPECT_EQ(KsDiscard(pnp_->ksDevice(pdo_), &g_second), 0u);
    EXPECT_EQ(KsRemoveItemFromObjectBag(bag, &g_first, FALSE), 0u);
    EXPECT_EQ(g_freed, std::vector<int>{2});
    pnp_->removeDevice(pdo_);
    EXPECT_EQ(g_freed, std::vector<int>{2});
}

TEST_F(ObjectBagTest, PoolItemsWithoutCallbackGoBackToThePool) {
    ASSERT_EQ(pnp_->addDevice(pdo_), STATUS_SUCCESS);
    constexpr ULONG kTag = 0x74736554;  // "Test"
    PVOID block = ExAllocatePoolWithTag(NonPagedPool, 64, kTag);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(KsAddItemToObjectBag(pnp_->ksDevice(pdo_)->Bag, block, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(kernel_->poolUsage(kTag).blocks, 1u);
    pnp_->removeDevice(pdo_);
    EXPECT_EQ(kernel_->poolUsage(kTag).blocks, 0u);
}

TEST_F(ObjectBagTest, BadArgumentsAreRefused) {
    ASSERT_EQ(pnp_->addDevice(pdo_), STATUS_SUCCESS);
    EXPECT_EQ(KsAddItemToObjectBag(nullptr, &g_first, freeTagged), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(KsAddItemToObjectBag(pnp_->ksDevice(pdo_)->Bag, nullptr, freeTagged), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(KsRemoveItemFromObjectBag(nullptr, &g_first, TRUE), 0u);
    EXPECT_EQ(KsGetDevice(&g_first), nullptr);
}

}  // namespace
}  // namespace kstest
