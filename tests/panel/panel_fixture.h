#pragma once
// A test with a booted machine and the library opened on it; every open the test makes is
// balanced when it ends, so the library's process-wide state is shut down again.

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "kestrelpnl.h"
#include "panel_rig.h"
#include "protocol/control_layouts.h"

namespace panel_test {

inline constexpr std::uint32_t kKestrelModelCode = 0x12142C5B;

class PanelTest : public ::testing::Test {
protected:
    explicit PanelTest(std::vector<BoardModel> boards = {BoardModel::Kestrel}) : rig_(std::move(boards)) {}
    ~PanelTest() override
    {
        while (opens_ > 0)
            close();
    }

    DEP_ERR open()
    {
        ++opens_;
        return depOpenDevices();
    }
    DEP_ERR close()
    {
        --opens_;
        return depCloseDevices();
    }

    // The data of the last SET of `id` the library sent.
    std::vector<unsigned char> lastSetData(std::uint32_t id)
    {
        auto sent = rig_.connection().requestsFor(id, protocol::kPropertySet);
        return sent.empty() ? std::vector<unsigned char>{} : sent.back().data;
    }
    template <typename T>
    T lastSet(std::uint32_t id)
    {
        T value{};
        auto data = lastSetData(id);
        EXPECT_EQ(data.size(), sizeof(T)) << "SET of id " << id;
        if (data.size() == sizeof(T))
            std::memcpy(&value, data.data(), sizeof value);
        return value;
    }

    PanelRig rig_;
    int opens_ = 0;
};

}  // namespace panel_test
