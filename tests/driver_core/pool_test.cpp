// Pool allocation of the driver's objects and the failures it must survive.
#include "machine_fixture.h"

#include "core/pool.h"
#include "ks/pnp_manager.h"
#include "nt/kernel.h"

namespace driver_core_test {
namespace {

using sim::boards::BoardModel;

// It has no constructor and no initialisers, so a plain new expression leaves the words as the
// allocator returned them. Zeroes can then come only from the driver's operator new.
struct Plain {
    ULONG words[64];
};

class PoolTest : public testing::Test {
protected:
    void SetUp() override
    {
        pc_ = std::make_unique<machine::Machine>(ConfigFor({Board(BoardModel::Kestrel)}));
        pc_->powerOn();
        ASSERT_TRUE(NT_SUCCESS(pc_->loadDriver()));
        // A device whose Start failed must stay in place, because the last test starts the same
        // one a second time and keeps using its adapter.
        pc_->pnpManager().setRemoveAfterFailedStart(false);
    }

    std::unique_ptr<machine::Machine> pc_;
};

// The kernel fills fresh pool with a pattern, so only the driver's own zeroing gives zeroes.
TEST_F(PoolTest, PlacementNewGivesZeroFilledTaggedBlocks)
{
    // Counts are compared with this starting value, since the loaded driver may already own blocks
    // with the tag.
    const std::size_t before = pc_->kernel().poolUsage('kvrO').blocks;
    Plain* plain = new (NonPagedPool, kestrel::kPoolTag) Plain;
    ASSERT_NE(plain, nullptr);
    for (ULONG word : plain->words)
        EXPECT_EQ(word, 0u);
    EXPECT_EQ(pc_->kernel().poolUsage('kvrO').blocks, before + 1);
    kestrel::PoolFree(plain);
    EXPECT_EQ(pc_->kernel().poolUsage('kvrO').blocks, before);
}

TEST_F(PoolTest, PoolBlockFreesUnlessReleased)
{
    const std::size_t before = pc_->kernel().poolUsage('kvrO').blocks;
    PVOID kept = nullptr;
    {
        kestrel::PoolBlock dropped(NonPagedPool, 16);
        kestrel::PoolBlock handedOn(NonPagedPool, 16);
        // Release hands the block to the caller. At the closing brace only the first block is
        // freed, so one more than before remains until PoolFree takes it.
        kept = handedOn.Release();
    }
    EXPECT_EQ(pc_->kernel().poolUsage('kvrO').blocks, before + 1);
    kestrel::PoolFree(kept);
    EXPECT_EQ(pc_->kernel().poolUsage('kvrO').blocks, before);
}

TEST_F(PoolTest, ExhaustedPoolGivesNullInsteadOfAnObject)
{
    pc_->kernel().failPoolAllocations(0, 1);
    // A new expression may yield null only if its operator new is non-throwing. Construction is
    // then skipped, and callers have to test the pointer.
    EXPECT_EQ(new (NonPagedPool, kestrel::kPoolTag) Plain, nullptr);
}

TEST_F(PoolTest, StartWithoutMemoryForTheBoardObjectFailsCleanly)
{
    PDEVICE_OBJECT pdo = pc_->board(0).pdo;
    ASSERT_TRUE(NT_SUCCESS(pc_->pnpManager().addDevice(pdo)));
    // The adapter exists from AddDevice on and hangs on the KS device's context, so it can be
    // inspected even though no board object was ever made.
    auto* adapter = static_cast<CAdapter*>(pc_->pnpManager().ksDevice(pdo)->Context);

    // The failure is armed after AddDevice so that it hits an allocation of Start. It is used up
    // there, as the second Start succeeds without any reset.
    pc_->kernel().failPoolAllocations(0, 1);
    EXPECT_EQ(pc_->pnpManager().start(pdo, pc_->resources(0)), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(adapter->Hardware(), nullptr);
    EXPECT_FALSE(adapter->IsHardwareReady());

    // With memory back, the next Start reads the ID again and brings the board up.
    EXPECT_EQ(pc_->pnpManager().start(pdo, pc_->resources(0)), STATUS_SUCCESS);
    ASSERT_NE(adapter->Hardware(), nullptr);
    EXPECT_EQ(adapter->Hardware()->ModelCode(), 0x12142C5Bu);
}

}  // namespace
}  // namespace driver_core_test
