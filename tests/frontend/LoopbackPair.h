#pragma once
// The host's end and the front end's end of one loopback connection, made afresh for each case.
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksLoopbackListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

class LoopbackPair : public ::testing::Test
{
protected:
    // Only a hang reaches it, on a machine whose cores are all busy.
    static constexpr std::chrono::seconds kConnectLimit{300};

    void SetUp() override
    {
        std::string error;
        listening = VksLoopbackListener::Open(0, error);
        ASSERT_TRUE(listening) << error;
        host = VksFrontendService::Connect(listening->Port(), kConnectLimit, error);
        ASSERT_TRUE(host) << error;
        frontEnd = listening->Accept(kConnectLimit);
        ASSERT_TRUE(frontEnd);
    }

    std::unique_ptr<VksLoopbackListener> listening;
    std::unique_ptr<VksFrontendService> host;
    std::unique_ptr<VksFrontendService> frontEnd;
};
